/*
 * Builds the Linux keep-awake command table once, for this process's id, then hands out that same
 * table.
 */
#include <unistd.h>

#include "host/keep_awake.h"

namespace qv {

const keepAwakeCommands& platformKeepAwakeCommands() {
  static const keepAwakeCommands table = linuxKeepAwakeCommands(::getpid());
  return table;
}

}  // namespace qv
