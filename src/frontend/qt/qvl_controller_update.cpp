// The update operation: one panel update rewrites everything that depends on the state.
#include "frontend/qt/panel_style.h"
#include "frontend/qt/qvl_controller.h"

namespace qv {

void QVLController::updateSignedIn(bool signedIn, const std::optional<QString>& email, bool armed, bool alert,
                                   const std::optional<QString>& sensitivity, bool autoArm,
                                   const std::optional<QString>& delay, const std::optional<QString>& sound,
                                   const std::optional<QString>& message,
                                   const std::optional<QString>& armCountdown, const QByteArray& icon) {
  update({signedIn, email, armed, alert, sensitivity, autoArm, delay, sound, message, armCountdown, icon});
}

void QVLController::update(const panelUpdate& u) {
  const panelLook look = panelLookFor(u);
  // Kept for the clicks that follow: a click on Arm while signed out signs in instead.
  signedIn_ = u.signedIn;
  armed_ = u.armed;
  // An undecodable icon empties both images until a decodable one arrives.
  if (!u.icon.isEmpty()) showIcon(QImage::fromData(u.icon));
  // Every text is rewritten, including those that did not change: each update is whole.
  emailLabel_->setText(look.email);
  statusLabel_->setText(look.statusText);
  primaryTitle_->setText(look.primaryTitle);
  primarySubtitle_->setText(look.primarySubtitle);
  sensitivityValue_->setText(look.sensitivity);
  autoArmValue_->setText(look.autoArm);
  autoArmSubtitle_->setText(look.autoArm);
  autoArmSwitch_->setOn(look.switchOn);
  tintSwitch();
  delayValue_->setText(look.delay);
  soundValue_->setText(look.sound);
  messageLabel_->setText(look.message);
  // The status dot and its text share one colour.
  layerStyle dot = statusDot_->layer();
  dot.background = colour(look.statusColour);
  statusDot_->setLayer(dot);
  statusLabel_->setTextColour(colour(look.statusColour));
  // Signed out, only the sign-in button shows; signed in, the primary button and the rows.
  signInButton_->setHidden(!look.signInShown);
  primaryButton_->setHidden(!look.primaryShown);
  for (tagButton* row : {sensitivityButton_, autoArmButton_, delayButton_, soundButton_}) {
    row->setHidden(!look.rowsShown);
  }
}

}  // namespace qv
