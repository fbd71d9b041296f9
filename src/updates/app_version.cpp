/*
 * Parses version strings into release numbers and pre-release identifiers, and orders two parsed
 * versions. Parsing trims the text, splits it at the first hyphen and keeps each release number as
 * a digit string without leading zeros. Comparison orders those strings by length and then by
 * text, so numbers of any size order correctly without converting them to integers.
 */
#include "updates/app_version.h"

#include <algorithm>

#include "base/strings.h"

namespace qv {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

bool isIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// An all-zero run such as "000" becomes "0" rather than an empty string, so it still compares
// equal to "0".
std::string withoutLeadingZeros(std::string_view digits) {
  auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// Compares digit strings without leading zeros: the longer is larger, else by text.
int compareNumbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumber = isAllDigits(a);
  const bool bNumber = isAllDigits(b);
  // Example: "010" against "9" strips to "10" and "9"; the longer string wins, so 10 ranks above
  // 9.
  if (aNumber && bNumber) return compareNumbers(withoutLeadingZeros(a), withoutLeadingZeros(b));
  if (aNumber != bNumber) return aNumber ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

Result<appVersion> parseAppVersion(std::string_view text) {
  const std::string_view t = trimSpace(text);
  const Error bad = Error::New("cannot parse version \"" + std::string(t) + "\"");
  // Only the first hyphen splits; later hyphens stay inside the pre-release identifiers, which
  // allow them.
  const auto hyphen = t.find('-');
  const std::string_view release = t.substr(0, hyphen);
  appVersion v;
  for (std::string_view part : splitAll(release, '.')) {
    if (!isAllDigits(part)) return bad;
    v.numbers.push_back(withoutLeadingZeros(part));
  }
  if (hyphen != std::string_view::npos) {
    for (std::string_view part : splitAll(t.substr(hyphen + 1), '.')) {
      if (!isIdentifier(part)) return bad;
      v.preRelease.emplace_back(part);
    }
  }
  return v;
}

int compareAppVersions(const appVersion& a, const appVersion& b) {
  const size_t n = std::max(a.numbers.size(), b.numbers.size());
  static const std::string zero = "0";
  for (size_t i = 0; i < n; ++i) {
    const std::string& x = i < a.numbers.size() ? a.numbers[i] : zero;
    const std::string& y = i < b.numbers.size() ? b.numbers[i] : zero;
    if (int c = compareNumbers(x, y); c != 0) return c;
  }
  // A release ranks above any pre-release with equal numbers, so "2.1" is newer than "2.1-beta.2".
  if (a.preRelease.empty() != b.preRelease.empty()) return a.preRelease.empty() ? 1 : -1;
  const size_t m = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < m; ++i) {
    if (int c = compareIdentifiers(a.preRelease[i], b.preRelease[i]); c != 0) return c;
  }
  // All shared identifiers are equal, so the longer list is newer: "1-a" comes before "1-a.1".
  if (a.preRelease.size() != b.preRelease.size()) return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
  return 0;
}

}  // namespace qv
