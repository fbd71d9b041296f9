// ShowPopoverPanelBridge for the Qt interface: a later start of Quivvel opens the panel.
#include "frontend/qt/main_thread_queue.h"
#include "frontend/qt/qt_bridge.h"
#include "tray/bridge.h"

extern "C" void ShowPopoverPanelBridge(void) {
  qv::mainThreadQueue::process().post([] {
    qv::QVLController* controller = qv::processController();
    if (!controller || !controller->panel()) return;
    if (!controller->panel()->isVisible()) {
      controller->togglePanel();
    } else {
      controller->panel()->raise();
      controller->panel()->activateWindow();
    }
  });
}
