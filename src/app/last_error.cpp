/*
 * Logs a failure in the activity log and puts the generic temporary-issue text on the panel.
 */
#include "app/last_error.h"

#include "app/view_model.h"
#include "base/activity_log.h"

namespace qv {

void setLastError(appState& state, std::string_view message) {
  appendLogLine(message, *state.clock);
  updatePopoverFromState(state, temporaryIssueMessage);
}

}  // namespace qv
