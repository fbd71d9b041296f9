/*
 * Checks that preferX11UnderWayland sets QT_QPA_PLATFORM to "xcb" only when WAYLAND_DISPLAY and
 * DISPLAY are both set and no non-empty platform was chosen. Every other case must leave the
 * variable as the row set it. Each row sets all three variables through scopedEnv objects scoped
 * to one loop pass.
 */
#include "frontend/qt/platform_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/standins.h"

namespace qv {
namespace {

TEST(PlatformChoice, X11UnderWaylandUnlessThePersonChose) {
  struct row {
    const char* name;
    const char* chosen;
    const char* wayland;
    const char* x11;
    const char* want;  // null: left unset
  };
  const row table[] = {
      {"wayland with xwayland", nullptr, "wayland-0", ":0", "xcb"},
      {"an empty choice is no choice", "", "wayland-0", ":0", "xcb"},
      {"the person's choice stays", "wayland", "wayland-0", ":0", "wayland"},
      {"wayland alone", nullptr, "wayland-0", nullptr, nullptr},
      {"x11 session", nullptr, nullptr, ":0", nullptr},
  };
  for (const row& r : table) {
    testing::scopedEnv chosen("QT_QPA_PLATFORM", r.chosen);
    testing::scopedEnv wayland("WAYLAND_DISPLAY", r.wayland);
    testing::scopedEnv x11("DISPLAY", r.x11);
    preferX11UnderWayland();
    const char* got = std::getenv("QT_QPA_PLATFORM");
    if (!r.want) {
      // For rows expecting no change, the variable may be unset or equal what the row set, with a
      // null choice compared as "".
      EXPECT_TRUE(!got || std::string(got) == (r.chosen ? r.chosen : "")) << r.name;
    } else {
      EXPECT_STREQ(got, r.want) << r.name;
    }
  }
}

}  // namespace
}  // namespace qv
