/*
 * Maps one panelUpdate to a panelLook. Absent texts fall back to defaults, and the armed, alert,
 * countdown and sign-in states choose the status text, the primary button's texts and which parts
 * show.
 */
#include "frontend/qt/panel_rendering.h"

#include "app/machine_texts.h"
#include "frontend/qt/panel_style.h"

namespace qv {

panelLook panelLookFor(const panelUpdate& u) {
  panelLook look;
  look.email = u.email.value_or(emailFallback);

  const QString countdown = u.armCountdown.value_or(QString());
  // A countdown counts only while armed and when it is non-empty, and arming outranks alert. Armed
  // with countdown "5s" and alert set reads "Arming 5s".
  const bool arming = u.armed && !countdown.isEmpty();
  if (arming) {
    look.statusText = QStringLiteral("Arming %1").arg(countdown);
  } else if (u.armed && u.alert) {
    look.statusText = QStringLiteral("Alert");
  } else if (u.armed) {
    look.statusText = QStringLiteral("Armed");
  } else {
    look.statusText = QStringLiteral("Disarmed");
  }
  look.primaryTitle = u.armed ? QStringLiteral("Disarm") : QStringLiteral("Arm");
  if (arming) {
    look.primarySubtitle = QStringLiteral("Protecting in %1").arg(countdown);
  } else if (u.armed) {
    look.primarySubtitle = QStringLiteral("Stop protection");
  } else {
    look.primarySubtitle = QString::fromUtf8(machineText.protectSubtitle);
  }

  look.sensitivity = u.sensitivity.value_or(sensitivityFallback);
  look.autoArm = u.autoArm ? QStringLiteral("On") : QStringLiteral("Off");
  look.switchOn = u.autoArm;
  look.delay = u.delay.value_or(delayFallback);
  look.sound = u.sound.value_or(soundFallback);
  look.message = u.message.value_or(QString());
  look.statusColour = u.armed ? armedColour : disarmedColour;

  // When signed out, only the sign-in control shows; the primary button and the setting rows hide.
  look.signInShown = !u.signedIn;
  look.primaryShown = u.signedIn;
  look.rowsShown = u.signedIn;
  return look;
}

}  // namespace qv
