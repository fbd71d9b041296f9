// The action loop's handlers for arming and the protection settings: each unpacks its
// queue's element and calls the operation. The choice actions for the delay and the
// sound report here, since those operations leave reporting to their caller. Run on the
// action loop only.
#pragma once

#include "app/actions.h"
#include "app/state.h"
#include "backend/firebase_client.h"

namespace qv {

void toggleArmAction(appState& state, firebaseClient& client, const actionElement& element)
    EXCLUDES(state.mu);
void sensitivityAction(appState& state, firebaseClient& client, const actionElement& element)
    EXCLUDES(state.mu);
void setSensAction(appState& state, firebaseClient& client, const actionElement& element) EXCLUDES(state.mu);
void autoArmAction(appState& state, firebaseClient& client, const actionElement& element) EXCLUDES(state.mu);
void delayAction(appState& state, firebaseClient& client, const actionElement& element) EXCLUDES(state.mu);
void setDelayAction(appState& state, firebaseClient& client, const actionElement& element) EXCLUDES(state.mu);
void soundAction(appState& state, firebaseClient& client, const actionElement& element) EXCLUDES(state.mu);
void setSoundAction(appState& state, firebaseClient& client, const actionElement& element) EXCLUDES(state.mu);

}  // namespace qv
