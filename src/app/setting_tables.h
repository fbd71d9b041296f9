// The protection settings' values, the panel's label for each and the action code that
// chooses it: the one table both the core and the panel's choice lists read. Plain
// constants with no Qt, so the interface can include it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tray/bridge.h"

namespace qv {

struct sensitivityChoice {
  std::string_view level;  // as stored
  std::string_view label;  // as the panel shows it and the list titles it
  int32_t code;
};
inline constexpr std::array<sensitivityChoice, 3> sensitivityChoices{{
    {"low", "Low", sensitivityLowCode},
    {"medium", "Medium", sensitivityMediumCode},
    {"high", "High", sensitivityHighCode},
}};

struct delayChoice {
  int64_t seconds;
  std::string_view label;      // as the panel shows it
  std::string_view listTitle;  // the list item's title
  int32_t code;
};
inline constexpr std::array<delayChoice, 6> delayChoices{{
    {0, "0 sec", "Immediate (0 sec)", delay0Code},
    {5, "5 sec", "5 sec", delay5Code},
    {10, "10 sec", "10 sec", delay10Code},
    {20, "20 sec", "20 sec", delay20Code},
    {30, "30 sec", "30 sec", delay30Code},
    {60, "60 sec", "60 sec", delay60Code},
}};

struct soundChoice {
  std::string_view identifier;  // as stored
  std::string_view label;       // as the panel shows it and the list titles it
  int32_t code;
  bool listed;  // whether the sound list has an item for it
};
// In the sound list's order. "digitalBuzzer" has no item of its own: the panel labels it
// "Critical", which checks the criticalAlarm item.
inline constexpr std::array<soundChoice, 5> soundChoices{{
    {"hallAlert", "Hall Alert", soundHallAlertCode, true},
    {"criticalAlarm", "Critical", soundCriticalAlarmCode, true},
    {"bell", "Bell", soundBellCode, true},
    {"silent", "Silent", soundSilentCode, true},
    {"digitalBuzzer", "Critical", soundDigitalBuzzerCode, false},
}};

}  // namespace qv
