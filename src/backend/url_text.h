// URL text helpers for backend requests. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Escapes a query-string value: letters, digits and "-_.~" stay, a space becomes "+",
// every other byte becomes %XX (upper-case hex).
std::string queryEscape(std::string_view s);

// Escapes one path segment: characters allowed raw in a path segment stay, every other
// byte (space, non-ASCII, quotes, ...) becomes %XX. Callers must first reject segments
// that could change the path (see isSafePathSegment).
std::string pathSegmentEscape(std::string_view s);

// False for a segment that would change the path or the rest of the URL once inserted:
// empty, "." or "..", or containing / # $ [ ] ? % or a control character.
bool isSafePathSegment(std::string_view s);

// The URL without its query string and fragment, for texts that may reach the log:
// the query carries credentials.
std::string urlWithoutQuery(std::string_view url);

}  // namespace qv
