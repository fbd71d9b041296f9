/*
 * Binds the ioKitAPI interface to IOKit and CoreFoundation loaded at run time with dlopen, so no
 * link-time dependency on the frameworks is needed. loadIOKit opens both libraries, resolves every
 * needed function into two tables of function pointers and copies the values of two exported
 * variables; any missing symbol fails the whole load with the dynamic loader's reason. dlopenIOKit
 * keeps copies of both tables and forwards each interface call, filling in the arguments the
 * interface leaves out: the main port, allocators, string encoding, number types and run loop
 * mode. loadIOKitOrExit serves callers that cannot go on without the frameworks. Nothing here
 * calls dlclose, so the resolved pointers stay valid for the life of the process.
 */
#include "accelerometer/iokit_dlopen.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace qv::sensor {

namespace {

// The frameworks' C types, as far as these calls need them.
using cfAllocatorRef = const void*;
using cfDictionaryRef = const void*;
using cfRunLoopRef = void*;
using cfNumberType = cfIndex;
using cfStringEncoding = uint32_t;
using cfBoolean = unsigned char;
using machPort = uint32_t;

// These are passed straight through as framework arguments, so each must equal the framework's own
// value for that name.
constexpr machPort ioMainPortDefault = 0;
constexpr cfNumberType cfNumberSInt32Type = 3;
constexpr cfNumberType cfNumberSInt64Type = 4;
constexpr cfStringEncoding cfStringEncodingUTF8 = 0x08000100;

// One pointer per IOKit function, filled by bind in loadIOKit; each signature must match the
// exported function exactly, because the call goes through a pointer cast from dlsym's result.
struct ioKitCalls {
  cfDictionaryRef (*IOServiceMatching)(const char*);
  kernReturn (*IOServiceGetMatchingServices)(machPort, cfDictionaryRef, ioObject*);
  ioObject (*IOIteratorNext)(ioObject);
  kernReturn (*IOObjectRelease)(ioObject);
  cfTypeRef (*IORegistryEntryCreateCFProperty)(ioObject, cfStringRef, cfAllocatorRef, uint32_t);
  kernReturn (*IORegistryEntrySetCFProperty)(ioObject, cfStringRef, cfTypeRef);
  ioHIDDeviceRef (*IOHIDDeviceCreate)(cfAllocatorRef, ioObject);
  kernReturn (*IOHIDDeviceOpen)(ioHIDDeviceRef, uint32_t);
  void (*IOHIDDeviceRegisterInputReportCallback)(ioHIDDeviceRef, uint8_t*, cfIndex, ioHIDReportCallback,
                                                 void*);
  void (*IOHIDDeviceScheduleWithRunLoop)(ioHIDDeviceRef, cfRunLoopRef, cfStringRef);
};

// CoreFoundation's functions plus the values of two exported constants, which bindValue copies at
// load time rather than holding their addresses.
struct coreFoundationCalls {
  cfStringRef (*CFStringCreateWithCString)(cfAllocatorRef, const char*, cfStringEncoding);
  cfTypeRef (*CFNumberCreate)(cfAllocatorRef, cfNumberType, const void*);
  cfBoolean (*CFNumberGetValue)(cfTypeRef, cfNumberType, void*);
  void (*CFRelease)(cfTypeRef);
  cfRunLoopRef (*CFRunLoopGetCurrent)();
  int32_t (*CFRunLoopRunInMode)(cfStringRef, double, cfBoolean);
  cfAllocatorRef allocatorDefault;
  cfStringRef runLoopDefaultMode;
};

// Holds copies of both tables, so it does not depend on the locals loadIOKit filled; every method
// is a direct forward with the missing arguments filled in.
class dlopenIOKit final : public ioKitAPI {
 public:
  dlopenIOKit(const ioKitCalls& io, const coreFoundationCalls& cf) : io_(io), cf_(cf) {}

  kernReturn getMatchingServices(const char* className, ioObject* iterator) override {
    // IOServiceGetMatchingServices consumes the dictionary.
    return io_.IOServiceGetMatchingServices(ioMainPortDefault, io_.IOServiceMatching(className), iterator);
  }
  ioObject iteratorNext(ioObject iterator) override { return io_.IOIteratorNext(iterator); }
  kernReturn objectRelease(ioObject object) override { return io_.IOObjectRelease(object); }
  cfTypeRef createCFProperty(ioObject service, cfStringRef key) override {
    return io_.IORegistryEntryCreateCFProperty(service, key, nullptr, 0);
  }
  kernReturn setCFProperty(ioObject service, cfStringRef key, cfTypeRef value) override {
    return io_.IORegistryEntrySetCFProperty(service, key, value);
  }
  // Uses the kCFAllocatorDefault value read at load, while the CF create calls below pass a null
  // allocator.
  ioHIDDeviceRef hidDeviceCreate(ioObject service) override {
    return io_.IOHIDDeviceCreate(cf_.allocatorDefault, service);
  }
  kernReturn hidDeviceOpen(ioHIDDeviceRef device, uint32_t options) override {
    return io_.IOHIDDeviceOpen(device, options);
  }
  void hidDeviceRegisterInputReportCallback(ioHIDDeviceRef device, uint8_t* report, cfIndex length,
                                            ioHIDReportCallback callback, void* context) override {
    io_.IOHIDDeviceRegisterInputReportCallback(device, report, length, callback, context);
  }
  // Schedules on the calling thread's run loop, so it must run on the thread that later calls
  // runLoopRunInDefaultMode for reports to reach that loop.
  void hidDeviceScheduleWithCurrentRunLoop(ioHIDDeviceRef device) override {
    io_.IOHIDDeviceScheduleWithRunLoop(device, cf_.CFRunLoopGetCurrent(), cf_.runLoopDefaultMode);
  }
  cfStringRef stringCreateUTF8(const char* text) override {
    return cf_.CFStringCreateWithCString(nullptr, text, cfStringEncodingUTF8);
  }
  cfTypeRef numberCreateSInt32(int32_t value) override {
    return cf_.CFNumberCreate(nullptr, cfNumberSInt32Type, &value);
  }
  // CF's Boolean is an unsigned char; any nonzero value counts as success.
  bool numberGetSInt64(cfTypeRef number, int64_t* out) override {
    return cf_.CFNumberGetValue(number, cfNumberSInt64Type, out) != 0;
  }
  // Null is skipped so callers can release a property lookup that returned nothing without
  // checking first.
  void release(cfTypeRef object) override {
    if (object != nullptr) cf_.CFRelease(object);
  }
  int32_t runLoopRunInDefaultMode(double seconds, bool returnAfterSourceHandled) override {
    return cf_.CFRunLoopRunInMode(cf_.runLoopDefaultMode, seconds, returnAfterSourceHandled ? 1 : 0);
  }

 private:
  ioKitCalls io_;
  coreFoundationCalls cf_;
};

// dlerror can return null when no failure is recorded, so a fixed text keeps the error message
// non-empty.
std::string dlerrorText() {
  const char* e = ::dlerror();
  return e ? e : "unknown error";
}

// Resolves `name` into `fn`; false (with the reason in `why`) when it is missing.
template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn, std::string& why) {
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) {
    why = dlerrorText();
    return false;
  }
  fn = reinterpret_cast<Fn>(sym);  // NOLINT: dlsym gives the function's address
  return true;
}

// kCFAllocatorDefault and kCFRunLoopDefaultMode are exported variables holding the value.
template <typename T>
bool bindValue(void* lib, const char* name, T& value, std::string& why) {
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) {
    why = dlerrorText();
    return false;
  }
  // The value, not the address, is kept, so dlopenIOKit can pass it directly as an argument.
  value = *static_cast<T*>(sym);
  return true;
}

}  // namespace

// RTLD_NOW makes unresolvable dependencies fail here instead of at a later call; RTLD_LOCAL keeps
// the libraries' symbols out of the global namespace. The && chains stop at the first missing
// symbol, leaving its reason in `why`, and the error names the library it belongs to.
Result<std::unique_ptr<ioKitAPI>> loadIOKit(const std::string& iokitPath,
                                            const std::string& coreFoundationPath) {
  void* iokit = ::dlopen(iokitPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (iokit == nullptr) return Error::New("dlopen IOKit: " + dlerrorText());
  void* cf = ::dlopen(coreFoundationPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (cf == nullptr) return Error::New("dlopen CoreFoundation: " + dlerrorText());

  // Value-initialised so every pointer starts null before binding.
  ioKitCalls io{};
  std::string why;
  bool ok =
      bind(iokit, "IOServiceMatching", io.IOServiceMatching, why) &&
      bind(iokit, "IOServiceGetMatchingServices", io.IOServiceGetMatchingServices, why) &&
      bind(iokit, "IOIteratorNext", io.IOIteratorNext, why) &&
      bind(iokit, "IOObjectRelease", io.IOObjectRelease, why) &&
      bind(iokit, "IORegistryEntryCreateCFProperty", io.IORegistryEntryCreateCFProperty, why) &&
      bind(iokit, "IORegistryEntrySetCFProperty", io.IORegistryEntrySetCFProperty, why) &&
      bind(iokit, "IOHIDDeviceCreate", io.IOHIDDeviceCreate, why) &&
      bind(iokit, "IOHIDDeviceOpen", io.IOHIDDeviceOpen, why) &&
      bind(iokit, "IOHIDDeviceRegisterInputReportCallback", io.IOHIDDeviceRegisterInputReportCallback, why) &&
      bind(iokit, "IOHIDDeviceScheduleWithRunLoop", io.IOHIDDeviceScheduleWithRunLoop, why);
  if (!ok) return Error::New("dlopen IOKit: " + why);

  coreFoundationCalls c{};
  ok = bind(cf, "CFStringCreateWithCString", c.CFStringCreateWithCString, why) &&
       bind(cf, "CFNumberCreate", c.CFNumberCreate, why) &&
       bind(cf, "CFNumberGetValue", c.CFNumberGetValue, why) && bind(cf, "CFRelease", c.CFRelease, why) &&
       bind(cf, "CFRunLoopGetCurrent", c.CFRunLoopGetCurrent, why) &&
       bind(cf, "CFRunLoopRunInMode", c.CFRunLoopRunInMode, why) &&
       bindValue(cf, "kCFAllocatorDefault", c.allocatorDefault, why) &&
       bindValue(cf, "kCFRunLoopDefaultMode", c.runLoopDefaultMode, why);
  if (!ok) return Error::New("dlopen CoreFoundation: " + why);

  return std::unique_ptr<ioKitAPI>(new dlopenIOKit(io, c));
}

// For callers that cannot run without the frameworks: on failure it prints the error and leaves
// with status 2 through _Exit, which skips atexit handlers and static destructors.
ioKitAPI& loadIOKitOrExit(const std::string& iokitPath, const std::string& coreFoundationPath) {
  auto loaded = loadIOKit(iokitPath, coreFoundationPath);
  if (!loaded.ok()) {
    std::fprintf(stderr, "%s\n", loaded.err.text().c_str());
    std::_Exit(2);
  }
  return *loaded.value.release();  // kept for the life of the process
}

}  // namespace qv::sensor
