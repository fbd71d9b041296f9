#include "updates/appcast.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

constexpr const char* feedWithTwoReleases = R"xml(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Quivvel</title>
    <link>https://quivvel.example/channel-link-is-not-an-item</link>
    <item>
      <title>Version 1.10</title>
      <link>https://quivvel.example/download</link>
      <sparkle:version>1.10.0</sparkle:version>
      <sparkle:shortVersionString> 1.10 </sparkle:shortVersionString>
      <sparkle:releaseNotesLink>https://quivvel.example/notes/1.10.html</sparkle:releaseNotesLink>
      <description><![CDATA[<h2>New</h2><ul><li>Faster</li></ul>]]></description>
      <enclosure url="https://quivvel.example/Quivvel-1.10.zip" sparkle:version="999" length="1" type="application/octet-stream"/>
    </item>
    <item>
      <title>Version 1.9</title>
      <enclosure url="https://quivvel.example/Quivvel-1.9.zip" sparkle:version="1.9" sparkle:shortVersionString="1.9 (final)"/>
    </item>
  </channel>
</rss>)xml";

TEST(Appcast, ReadsEachItemElementsBeforeEnclosureAttributes) {
  auto items = parseAppcast(feedWithTwoReleases);
  ASSERT_TRUE(items.ok()) << items.err.text();
  ASSERT_EQ(items.value.size(), 2u);
  const appcastItem& first = items.value[0];
  EXPECT_EQ(first.title, "Version 1.10");
  EXPECT_EQ(first.version, "1.10.0");  // the element, not the enclosure's "999"
  EXPECT_EQ(first.shortVersion, "1.10");
  EXPECT_EQ(first.releaseNotesURL, "https://quivvel.example/notes/1.10.html");
  EXPECT_EQ(first.link, "https://quivvel.example/download");
  EXPECT_EQ(first.enclosureURL, "https://quivvel.example/Quivvel-1.10.zip");
  const appcastItem& second = items.value[1];
  EXPECT_EQ(second.version, "1.9");
  EXPECT_EQ(second.shortVersion, "1.9 (final)");
  EXPECT_EQ(second.link, "");
  EXPECT_EQ(second.releaseNotesURL, "");
}

TEST(Appcast, MatchesTheSparkleNamespaceNotItsPrefix) {
  auto items = parseAppcast(R"(<rss xmlns:s="http://www.andymatuschak.org/xml-namespaces/sparkle"
      xmlns:other="urn:other"><channel>
    <item><s:version>2.0</s:version><other:version>9.9</other:version></item>
  </channel></rss>)");
  ASSERT_TRUE(items.ok()) << items.err.text();
  ASSERT_EQ(items.value.size(), 1u);
  EXPECT_EQ(items.value[0].version, "2.0");
}

TEST(Appcast, FeedsWithoutItemsOrVersionsStillParse) {
  auto none = parseAppcast(R"(<rss version="2.0"><channel><title>Quivvel</title></channel></rss>)");
  ASSERT_TRUE(none.ok()) << none.err.text();
  EXPECT_TRUE(none.value.empty());

  auto unversioned = parseAppcast(R"(<rss><channel><item><title>News</title></item></channel></rss>)");
  ASSERT_TRUE(unversioned.ok()) << unversioned.err.text();
  ASSERT_EQ(unversioned.value.size(), 1u);
  EXPECT_EQ(unversioned.value[0].version, "");
}

TEST(Appcast, RefusesMalformedAndForeignDocuments) {
  struct {
    const char* name;
    const char* xml;
    const char* error;
  } cases[] = {
      {"empty", "", "parse feed: no element found at line 1"},
      {"unclosed", "<rss><channel><item>", "parse feed: no element found at line 1"},
      {"mismatched", "<rss><channel></item></rss>", "parse feed: mismatched tag at line 1"},
      {"html page", "<html><body>Not found</body></html>", "parse feed: not an RSS feed"},
      {"json", R"({"version": "2.0"})", "parse feed: not well-formed (invalid token) at line 1"},
      {"entity expansion",
       "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><rss>&b;</rss>",
       "parse feed: the feed declares entities"},
  };
  for (const auto& c : cases) {
    auto items = parseAppcast(c.xml);
    EXPECT_FALSE(items.ok()) << c.name;
    EXPECT_EQ(items.err.text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace qv
