// The Qt side of the bridge (StartPopoverStatusItem, UpdatePopoverBridge,
// QuitPopoverAppBridge in tray/bridge.h) and what it is built from.
#pragma once

#include <cstdint>

#include "frontend/qt/panel_rendering.h"
#include "frontend/qt/qvl_controller.h"

namespace qv {

// Converts the bridge's plain values into an update the interface owns: a null string
// becomes its fallback text, bytes that are not UTF-8 an absent text, and the icon is
// copied only when the pointer is set and the count is above 0. Any thread.
panelUpdate panelUpdateFromBridge(int32_t signedIn, const char* email, int32_t armed, int32_t alert,
                                  const char* sensitivity, int32_t autoArm, const char* delay,
                                  const char* sound, const char* message, const char* armCountdown,
                                  const void* icon, int32_t iconLength);

// The process's controller, created by StartPopoverStatusItem; null before. Main thread.
QVLController* processController();

}  // namespace qv
