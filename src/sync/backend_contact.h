// When the fallback poll last read the record: the listener counts a failure as lasting
// only while neither it nor the poll reaches the backend. Thread-safe.
#pragma once

#include <optional>

#include "app/state.h"

namespace qv {

// Notes that the backend answered a read for `state`, now on its clock.
void noteBackendReached(const appState& state) EXCLUDES(state.mu);
// When that last happened for `state`; none before the first time.
std::optional<MonoTime> lastBackendContact(const appState& state);

}  // namespace qv
