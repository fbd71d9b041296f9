#include "app/last_error.h"

#include "app/activity_log.h"
#include "app/view_model.h"

namespace qv {

void setLastError(appState& state, std::string_view message) {
  appendLogLine(message, *state.clock);
  updatePopoverFromState(state, temporaryIssueMessage);
}

}  // namespace qv
