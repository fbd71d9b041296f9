/*
 * On macOS the keep-awake command table needs no process id.
 */
#include "host/keep_awake.h"

namespace qv {

const keepAwakeCommands& platformKeepAwakeCommands() { return macosKeepAwakeCommands(); }

}  // namespace qv
