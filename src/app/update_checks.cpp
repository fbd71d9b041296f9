/*
 * Passes the core's two updater calls straight to the interface bridge.
 */
#include "app/update_checks.h"

#include "tray/bridge.h"

namespace qv {

void startSparkleUpdater() { StartSparkleUpdaterBridge(); }

void checkForUpdates() { CheckForUpdatesBridge(); }

}  // namespace qv
