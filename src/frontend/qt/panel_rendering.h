// What the panel shows for one panel update: the texts, colours and visibility that the
// controller's update writes. Plain values, no widgets; any thread.
#pragma once

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <optional>

#include "app/panel_labels.h"

namespace qv {

// One panel update as the interface holds it. A text is absent when its bytes were not
// valid UTF-8; an empty icon means no icon.
struct panelUpdate {
  bool signedIn = false;
  std::optional<QString> email;
  bool armed = false;
  bool alert = false;
  std::optional<QString> sensitivity;
  bool autoArm = false;
  std::optional<QString> delay;
  std::optional<QString> sound;
  std::optional<QString> message;
  std::optional<QString> armCountdown;
  QByteArray icon;
};

struct panelLook {
  QString email;
  QString statusText;
  QRgb statusColour = 0;
  QString primaryTitle;
  QString primarySubtitle;
  QString sensitivity;
  QString autoArm;  // "On" or "Off": the hidden value label and the row's subtitle
  bool switchOn = false;
  QString delay;
  QString sound;
  QString message;
  bool signInShown = false;
  bool primaryShown = false;
  bool rowsShown = false;
};

inline constexpr const char* emailFallback = notSignedInLabel;
inline constexpr const char* sensitivityFallback = "Medium";
inline constexpr const char* delayFallback = "Immediate";
inline constexpr const char* soundFallback = "Critical Alarm";

panelLook panelLookFor(const panelUpdate& update);

}  // namespace qv
