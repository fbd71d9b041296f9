// The interface's side costs nothing in benchmarks: they measure the core.
#include "tray/bridge.h"

extern "C" void UpdatePopoverBridge(int32_t, const char*, int32_t, int32_t, const char*, int32_t, const char*,
                                    const char*, const char*, const char*, const void*, int32_t) {}
extern "C" void StartPopoverStatusItem(const void*, int32_t) {}
extern "C" void QuitPopoverAppBridge(void) {}
