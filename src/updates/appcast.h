// Reads an update feed in the RSS appcast format that Sparkle-based updaters read, so one
// feed serves every build: each <item> of the channel offers one release. Plain C++; any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv {

// The XML namespace of the sparkle: elements and attributes.
inline constexpr std::string_view sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// One release as the feed describes it. Texts are trimmed; absent ones are empty.
struct appcastItem {
  std::string title;
  // The machine-compared version: <sparkle:version>, else the enclosure's sparkle:version.
  std::string version;
  // The version shown to people: <sparkle:shortVersionString>, else the enclosure's.
  std::string shortVersion;
  std::string releaseNotesURL;  // <sparkle:releaseNotesLink>
  std::string link;             // <link>: the release's web page
  std::string enclosureURL;     // <enclosure url=…>: the package itself
};

// Parses a whole feed. Fails on malformed XML, on a document that is not an RSS feed, and
// on entity declarations (a feed never needs them, and they can expand without bound).
// A feed with no items parses to an empty list.
Result<std::vector<appcastItem>> parseAppcast(std::string_view xml);

}  // namespace qv
