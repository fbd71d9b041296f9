// The panel's choice lists and the rules behind its controls: which list a tag opens,
// what code a tag sends, which item is current, and where a list goes. Plain functions
// with no widgets; any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <span>

#include "tray/bridge.h"

namespace qv {

// Tags carried by the panel's controls. A control that sends a code is tagged with it;
// the gear's tag is a number no code uses.
inline constexpr int64_t signInTag = signInCode;
inline constexpr int64_t armTag = toggleArmCode;
inline constexpr int64_t sensitivityTag = stepSensitivityCode;
inline constexpr int64_t autoArmTag = toggleAutoArmCode;
inline constexpr int64_t delayTag = stepDelayCode;
inline constexpr int64_t soundTag = stepSoundCode;
inline constexpr int64_t gearTag = 11;

// One row of a choice list; a negative code marks a separator.
struct choiceItem {
  const char* title;
  int32_t code;
};

// The list a tag opens, or an empty list for tags that open none.
std::span<const choiceItem> choiceItemsFor(int64_t tag);

// What a control's tag does when it is clicked.
struct controlOutcome {
  enum class kind { closeList, openList, send };
  kind what;
  int32_t code = 0;  // the code to send, for `send`
};
controlOutcome outcomeForTag(int64_t tag, bool signedIn);

// The value labels' texts at the moment a list opens.
struct currentValues {
  QString sensitivity;
  QString delay;
  QString sound;
};
bool isCurrentChoice(int32_t code, const QString& title, const currentValues& values);

inline constexpr int choiceRowHeight = 28;
QSize choiceListSize(int64_t tag, size_t itemCount);

// The list's top-left corner on the screen (y pointing down), from the anchor control's
// and the panel's screen rectangles.
QPoint choiceListOrigin(int64_t tag, QRect anchor, QRect panel, QSize list);

}  // namespace qv
