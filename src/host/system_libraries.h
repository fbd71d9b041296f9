// Work the system libraries need done once, on one thread, before the workers start.
#pragma once

#include "base/mutex.h"

namespace qv {

// Registers GLib's D-Bus types up front. The screen-lock reader and the Secret Service
// store each reach them first from their own worker; GLib 2.74 can deadlock when two
// threads register GDBusConnection at the same time (one inside a class
// initialisation, the other waiting on it), which froze sign-in on a running Quivvel.
// Nothing to do on macOS.
void prepareSystemLibraries() EXCLUDES(stateLockHeld);

}  // namespace qv
