// The small slice of IOKit and CoreFoundation that the macOS accelerometer reader needs,
// as one interface: on macOS it is bound to the real frameworks (iokit_dlopen.h); tests
// on any OS bind it to a stand-in library.
#pragma once

#include <cstdint>

namespace qv::sensor {

// The C types of the frameworks, declared by us.
using ioObject = uint32_t;  // io_object_t, io_service_t, io_iterator_t
using cfTypeRef = const void*;
using cfStringRef = const void*;
using ioHIDDeviceRef = void*;
using kernReturn = int32_t;  // kern_return_t, IOReturn
using cfIndex = long;        // NOLINT(google-runtime-int): CFIndex is a C long

// IOHIDReportCallback.
using ioHIDReportCallback = void (*)(void* context, kernReturn result, void* sender, uint32_t type,
                                     uint32_t reportID, uint8_t* report, cfIndex reportLength);

// CFRunLoopRunInMode results.
inline constexpr int32_t cfRunLoopRunFinished = 1;  // the mode has no sources: returned at once
inline constexpr int32_t cfRunLoopRunStopped = 2;
inline constexpr int32_t cfRunLoopRunTimedOut = 3;
inline constexpr int32_t cfRunLoopRunHandledSource = 4;

inline constexpr kernReturn ioReturnError = static_cast<kernReturn>(0xe00002bc);
inline constexpr kernReturn ioReturnNotPermitted = static_cast<kernReturn>(0xe00002e2);

// One binding of the calls. Every call is made on the sensor thread; the run loop and the
// scheduled devices belong to the thread that scheduled them.
class ioKitAPI {
 public:
  virtual ~ioKitAPI() = default;

  // IOServiceMatching(className) then IOServiceGetMatchingServices(0, dict, iterator).
  virtual kernReturn getMatchingServices(const char* className, ioObject* iterator) = 0;
  // IOIteratorNext: the next service, 0 at the end.
  virtual ioObject iteratorNext(ioObject iterator) = 0;
  virtual kernReturn objectRelease(ioObject object) = 0;
  // IORegistryEntryCreateCFProperty(service, key, null allocator, 0): a new reference or null.
  virtual cfTypeRef createCFProperty(ioObject service, cfStringRef key) = 0;
  virtual kernReturn setCFProperty(ioObject service, cfStringRef key, cfTypeRef value) = 0;
  // IOHIDDeviceCreate(kCFAllocatorDefault, service): a new reference or null.
  virtual ioHIDDeviceRef hidDeviceCreate(ioObject service) = 0;
  virtual kernReturn hidDeviceOpen(ioHIDDeviceRef device, uint32_t options) = 0;
  virtual void hidDeviceRegisterInputReportCallback(ioHIDDeviceRef device, uint8_t* report, cfIndex length,
                                                    ioHIDReportCallback callback, void* context) = 0;
  // IOHIDDeviceScheduleWithRunLoop(device, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode).
  virtual void hidDeviceScheduleWithCurrentRunLoop(ioHIDDeviceRef device) = 0;
  // CFStringCreateWithCString(null, text, kCFStringEncodingUTF8): a new reference.
  virtual cfStringRef stringCreateUTF8(const char* text) = 0;
  // CFNumberCreate(null, kCFNumberSInt32Type, &value): a new reference.
  virtual cfTypeRef numberCreateSInt32(int32_t value) = 0;
  // CFNumberGetValue(number, kCFNumberSInt64Type, out).
  virtual bool numberGetSInt64(cfTypeRef number, int64_t* out) = 0;
  // CFRelease.
  virtual void release(cfTypeRef object) = 0;
  // CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, returnAfterSourceHandled) on the
  // calling thread's run loop; one of the cfRunLoopRun* results.
  virtual int32_t runLoopRunInDefaultMode(double seconds, bool returnAfterSourceHandled) = 0;
};

}  // namespace qv::sensor
