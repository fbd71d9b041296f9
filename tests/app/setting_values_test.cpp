/*
 * Table-driven checks of the setting normalisers and steppers: each loop feeds raw inputs to one
 * function and compares the result with the expected value, printing the input on failure. The
 * normalisers map anything outside a fixed set to a default. The steppers walk a fixed cycle and
 * send inputs outside it to a fixed entry.
 */
#include "app/setting_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace qv {
namespace {

TEST(SettingValues, SensitivityIsTrimmedAndLoweredElseMedium) {
  struct row {
    const char* in;
    const char* want;
  };
  // Sensitivity is trimmed of surrounding whitespace and lowercased before matching, so "
  // High\t\n" becomes "high", but an inner space as in "l ow" or a bare prefix like "hi" falls to
  // "medium".
  for (const row& r : {row{"low", "low"}, row{"high", "high"}, row{"medium", "medium"},
                       row{" High\t\n", "high"}, row{"LOW", "low"}, row{"", "medium"},
                       row{"lowest", "medium"}, row{"l ow", "medium"}, row{"hi", "medium"}}) {
    // The input is printed in quotes so an empty or whitespace-only case is visible in a failure
    // message.
    EXPECT_EQ(normalizeSensitivityLevel(r.in), r.want) << '"' << r.in << '"';
  }
}

TEST(SettingValues, DelayOutsideTheSetBecomesFive) {
  for (int64_t v : std::initializer_list<int64_t>{0, 5, 10, 20, 30, 60})
    EXPECT_EQ(normalizeNotificationDelay(v), v);
  // Near misses such as 59 and 61 sit beside the int64_t extremes; every value outside {0, 5, 10,
  // 20, 30, 60} must give 5.
  for (int64_t v : std::initializer_list<int64_t>{-5, 1, 7, 15, 59, 61, 120, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(normalizeNotificationDelay(v), 5) << v;
  }
}

TEST(SettingValues, SoundMatchesExactlyElseCriticalAlarm) {
  for (const char* v : {"criticalAlarm", "digitalBuzzer", "hallAlert", "bell", "silent"}) {
    EXPECT_EQ(normalizeNotificationSound(v), v);
  }
  // Unlike sensitivity, the sound is neither trimmed nor case-folded: "Bell", " bell" and
  // "criticalalarm" all fall back to "criticalAlarm".
  for (const char* v : {"", "Bell", "HallAlert", " bell", "bell ", "SILENT", "criticalalarm", "siren"}) {
    EXPECT_EQ(normalizeNotificationSound(v), "criticalAlarm") << '"' << v << '"';
  }
}

TEST(SettingValues, SteppingOrders) {
  struct sens {
    const char* from;
    const char* to;
  };
  // Sensitivity is not normalised first: anything but the three exact values steps as
  // the "any other" row does.
  for (const sens& r :
       {sens{"low", "medium"}, sens{"medium", "high"}, sens{"high", "low"}, sens{"", "medium"},
        sens{" HIGH ", "medium"}, sens{"Medium", "medium"}, sens{"bogus", "medium"}}) {
    EXPECT_EQ(sensitivityAfter(r.from), r.to) << r.from;
  }

  struct delay {
    int64_t from;
    int64_t to;
  };
  // Delay steps 5, 10, 20, 30, 60 and back to 5; 0 is a valid value but not in the cycle and goes
  // to 5, while 7 and -1 go to 10.
  for (const delay& r : {delay{5, 10}, delay{10, 20}, delay{20, 30}, delay{30, 60}, delay{60, 5}, delay{0, 5},
                         delay{7, 10}, delay{-1, 10}}) {
    EXPECT_EQ(notificationDelayAfter(r.from), r.to) << r.from;
  }

  struct sound {
    const char* from;
    const char* to;
  };
  // Sound steps criticalAlarm, bell, silent and back to criticalAlarm; hallAlert and digitalBuzzer
  // leave to criticalAlarm, and any unlisted string, including "Bell" and the empty string, goes
  // to bell.
  for (const sound& r : {sound{"criticalAlarm", "bell"}, sound{"bell", "silent"},
                         sound{"silent", "criticalAlarm"}, sound{"hallAlert", "criticalAlarm"},
                         sound{"digitalBuzzer", "criticalAlarm"}, sound{"Bell", "bell"}, sound{"", "bell"}}) {
    EXPECT_EQ(notificationSoundAfter(r.from), r.to) << r.from;
  }
}

}  // namespace
}  // namespace qv
