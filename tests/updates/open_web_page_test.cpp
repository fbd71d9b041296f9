#include "updates/open_web_page.h"

#include <gtest/gtest.h>

#include "support/standins.h"

namespace qv {
namespace {

TEST(OpenWebPage, HandsTheURLToTheBrowserThroughXdgOpen) {
  testing::tempDir dir;
  const std::string recorder = dir.file("browser");
  testing::writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + dir.file("opened") + "\n");
  ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
  // xdg-open's hook for a chosen browser; no desktop is detected in the test environment.
  testing::scopedEnv browser("BROWSER", recorder.c_str());
  testing::scopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);

  EXPECT_FALSE(openWebPage("https://quivvel.example/download?v=2.0&os=linux"));
  EXPECT_EQ(testing::readFile(dir.file("opened")), "https://quivvel.example/download?v=2.0&os=linux\n");
}

TEST(OpenWebPage, NeverRunsTheOpenerForOtherSchemes) {
  testing::standinPath path;
  path.add("xdg-open", "echo \"$@\" >> \"$(dirname \"$0\")/opened\"");
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "--help", ""}) {
    EXPECT_EQ(openWebPage(url).text(), std::string("not a web page: \"") + url + "\"");
  }
  EXPECT_EQ(testing::readFile(path.dir() + "/opened"), "");
}

}  // namespace
}  // namespace qv
