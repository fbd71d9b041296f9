/*
 * Adapts each action-loop element to an arming or settings operation. The toggle and cycle actions
 * ignore the element. The set actions use it only when it holds the expected type: a string for a
 * level or a sound, an int64_t for a delay.
 */
#include "app/protection_actions.h"

#include "app/arming.h"
#include "app/settings.h"

namespace qv {

void toggleArmAction(appState& state, firebaseClient& client, const actionElement& /*element*/) {
  toggleArm(state, client);
}

void sensitivityAction(appState& state, firebaseClient& client, const actionElement& /*element*/) {
  nextSensitivity(state, client);
}

// Elements of another type never come from the code table; they are ignored.
void setSensAction(appState& state, firebaseClient& client, const actionElement& element) {
  if (const auto* level = std::get_if<std::string>(&element)) setSensitivity(state, client, *level);
}

void autoArmAction(appState& state, firebaseClient& client, const actionElement& /*element*/) {
  toggleAutoArm(state, client);
}

void delayAction(appState& state, firebaseClient& client, const actionElement& /*element*/) {
  nextNotificationDelay(state, client);
}

void setDelayAction(appState& state, firebaseClient& client, const actionElement& element) {
  // A wrong-typed element neither saves nor reports anything; a right-typed one has its save
  // outcome passed on to reportSettingSave.
  if (const auto* seconds = std::get_if<int64_t>(&element)) {
    reportSettingSave(state, setNotificationDelay(state, client, *seconds));
  }
}

void soundAction(appState& state, firebaseClient& client, const actionElement& /*element*/) {
  nextSoundSetting(state, client);
}

void setSoundAction(appState& state, firebaseClient& client, const actionElement& element) {
  if (const auto* sound = std::get_if<std::string>(&element)) {
    reportSettingSave(state, setSoundSetting(state, client, *sound));
  }
}

}  // namespace qv
