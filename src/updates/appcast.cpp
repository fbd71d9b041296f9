/*
 * Parses an RSS appcast with Expat in namespace mode into one record per channel item. Expat's
 * start, end and text callbacks drive appcastReader. It tracks the depth and the depth-2 element's
 * name to recognise rss, channel and item, collects the text of an item's children at depth 4, and
 * reads the enclosure's attributes. Sparkle-namespaced names arrive as the namespace URI, a
 * separator byte and the local name, so they are matched against sparkleName. An entity
 * declaration stops the parser through refuse, and parseAppcast reports that reason before any
 * Expat error.
 */
#include "updates/appcast.h"

#include <expat.h>

#include <limits>
#include <memory>

#include "base/strings.h"

namespace qv {
namespace {

// Expat joins a namespaced name as "<namespace URI><separator><local name>".
constexpr char nsSeparator = '\x01';

// Example: sparkleName("version") is the namespace URI, the byte 0x01, then "version", which is
// the form Expat gives that element.
std::string sparkleName(std::string_view local) {
  return std::string(sparkleNamespace) + nsSeparator + std::string(local);
}

struct parserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// Follows the element path and collects the text of the few elements an item needs.
class appcastReader {
 public:
  explicit appcastReader(XML_Parser parser) : parser_(parser) {}

  std::vector<appcastItem> items;
  std::string rootName;
  std::string refusal;  // set when the parse was stopped on purpose

  void start(std::string_view name, const XML_Char** attrs) {
    ++depth_;
    // Opening any element discards the text gathered so far, so end sees only the text after a
    // child's last nested element.
    text_.clear();
    if (depth_ == 1) rootName = name;
    // parent_ still names the depth-2 element here, so an item counts only as a direct child of
    // <channel> under an <rss> root.
    const bool inChannel = depth_ == 3 && rootName == "rss" && parent_ == "channel";
    if (inChannel && name == "item") {
      items.emplace_back();
      inItem_ = true;
    }
    if (inItem_ && depth_ == 4 && name == "enclosure") readEnclosure(attrs);
    if (depth_ == 2) parent_ = name;
  }

  void end(std::string_view name) {
    if (inItem_ && depth_ == 4) {
      appcastItem& item = items.back();
      const std::string value = trimmed(text_);
      if (name == "title") item.title = value;
      if (name == "link") item.link = value;
      if (name == sparkleName("version")) item.version = value;
      if (name == sparkleName("shortVersionString")) item.shortVersion = value;
      if (name == sparkleName("releaseNotesLink")) item.releaseNotesURL = value;
    }
    // Closing the <item> element itself (depth 3 while inside one) ends the item.
    if (inItem_ && depth_ == 3) inItem_ = false;
    text_.clear();
    --depth_;
  }

  void text(std::string_view s) {
    if (inItem_ && depth_ == 4) text_.append(s);
  }

  void refuse(std::string reason) {
    refusal = std::move(reason);
    // XML_FALSE makes the stop final rather than resumable, so XML_Parse returns an error status;
    // parseAppcast checks the refusal first to report the real reason.
    XML_StopParser(parser_, XML_FALSE);
  }

 private:
  void readEnclosure(const XML_Char** attrs) {
    appcastItem& item = items.back();
    std::string version;
    std::string shortVersion;
    // Expat passes the attributes as a null-terminated array of name and value pairs.
    for (size_t i = 0; attrs[i] != nullptr; i += 2) {
      const std::string_view name = attrs[i];
      const std::string value = trimmed(attrs[i + 1]);
      if (name == "url") item.enclosureURL = value;
      if (name == sparkleName("version")) version = value;
      if (name == sparkleName("shortVersionString")) shortVersion = value;
    }
    // The elements win over the attributes whichever comes first in the item.
    if (item.version.empty()) item.version = version;
    if (item.shortVersion.empty()) item.shortVersion = shortVersion;
  }

  XML_Parser parser_;
  int depth_ = 0;
  std::string parent_;
  bool inItem_ = false;
  std::string text_;
};

}  // namespace

Result<std::vector<appcastItem>> parseAppcast(std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, parserDeleter> parser(XML_ParserCreateNS("UTF-8", nsSeparator));
  if (!parser) return Error::New("parse feed: out of memory");
  appcastReader reader(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(
      parser.get(),
      [](void* r, const XML_Char* name, const XML_Char** attrs) {
        static_cast<appcastReader*>(r)->start(name, attrs);
      },
      [](void* r, const XML_Char* name) { static_cast<appcastReader*>(r)->end(name); });
  XML_SetCharacterDataHandler(parser.get(), [](void* r, const XML_Char* s, int len) {
    static_cast<appcastReader*>(r)->text(std::string_view(s, static_cast<size_t>(len)));
  });
  // A feed never needs entity declarations, and they can expand without bound.
  XML_SetEntityDeclHandler(
      parser.get(), [](void* r, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
        static_cast<appcastReader*>(r)->refuse("the feed declares entities");
      });

  // XML_Parse takes an int length, so a larger input cannot be passed in one call.
  if (xml.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return Error::New("parse feed: the feed is too large");
  }
  // The whole document goes in one call with the final flag set.
  const auto status = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  if (!reader.refusal.empty()) return Error::New("parse feed: " + reader.refusal);
  if (status != XML_STATUS_OK) {
    return Error::New("parse feed: " + std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) +
                      " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())));
  }
  if (reader.rootName != "rss") return Error::New("parse feed: not an RSS feed");
  return std::move(reader.items);
}

}  // namespace qv
