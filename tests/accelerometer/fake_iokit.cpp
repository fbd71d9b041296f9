// A stand-in for IOKit and CoreFoundation exporting the C symbols the reader binds, so
// the dlopen binding runs here. Test-only.
#include "accelerometer/fake_iokit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using qv::testing::fakeIOKit;

namespace {

// A function-local static gives one shared state object, which the tests reach through
// fakeIOKitInstance.
fakeIOKit& fake() {
  static fakeIOKit f;
  return f;
}

// One record serves every CoreFoundation-style object this file hands out; k says which kind it
// is, and only the fields for that kind are used.
struct cfThing {
  enum class kind { string, number, dictionary, device } k;
  std::string text;
  int64_t number = 0;
  int service = 0;  // device: its service id
  bool open = false;
  bool scheduled = false;
  uint8_t* buffer = nullptr;
  long length = 0;  // NOLINT(google-runtime-int)
  // Set by the input-report registration; CFRunLoopRunInMode copies each pending report into
  // buffer and calls this with context.
  void (*callback)(void*, int32_t, void*, uint32_t, uint32_t, uint8_t*, long) = nullptr;  // NOLINT
  void* context = nullptr;
};

// Every object made here counts toward liveCFObjects until CFRelease or
// IOServiceGetMatchingServices deletes it.
cfThing* newThing(cfThing::kind k) {
  ++fake().liveCFObjects;
  return new cfThing{k};
}

struct iterator {
  std::vector<uint32_t> services;
  size_t next = 0;
};
// An iterator handle is 1000 plus its index here, and service ids are one-based indices into the
// shared services list, so 0 can mean no more services.
std::vector<std::unique_ptr<iterator>> iterators;  // id = 1000 + index
// Holds only the devices scheduled on a run loop; CFRelease leaves these alive and fakeIOKitReset
// deletes them.
std::vector<cfThing*> devices;

// thread_local gives each thread its own address, so CFRunLoopGetCurrent returns a different run
// loop on each thread.
thread_local int runLoopTag;
int allocatorTag;
// The exported default mode points at this object, so mode arguments are recognised by their
// address.
cfThing defaultModeThing{cfThing::kind::string, "kCFRunLoopDefaultMode"};

}  // namespace

extern "C" {

fakeIOKit* fakeIOKitInstance() { return &fake(); }

void fakeIOKitReset() {
  // Deletes the scheduled devices, then clears the recorded state and zeroes the counters.
  std::lock_guard lock(fake().mu);
  for (cfThing* d : devices) delete d;
  devices.clear();
  iterators.clear();
  fake().services.clear();
  fake().matchingResult.clear();
  fake().calls.clear();
  fake().pendingReports.clear();
  fake().runLoopSlices = 0;
  fake().liveCFObjects = 0;
}

extern const void* const kCFAllocatorDefault = &allocatorTag;
extern const void* const kCFRunLoopDefaultMode = &defaultModeThing;

const void* IOServiceMatching(const char* name) {
  std::lock_guard lock(fake().mu);
  cfThing* d = newThing(cfThing::kind::dictionary);
  d->text = name;
  return d;
}

int32_t IOServiceGetMatchingServices(uint32_t mainPort, const void* matching, uint32_t* out) {
  std::lock_guard lock(fake().mu);
  auto* dict = static_cast<cfThing*>(const_cast<void*>(matching));
  std::string cls = dict->text;
  delete dict;  // consumed, as the real call does
  // Keeps the live count in step with that deletion.
  --fake().liveCFObjects;
  fake().calls.push_back("IOServiceGetMatchingServices port=" + std::to_string(mainPort) + " " + cls);
  // A preset result for the class is returned before any iterator is made, so no handle is written
  // to out.
  if (auto it = fake().matchingResult.find(cls); it != fake().matchingResult.end()) return it->second;
  auto iter = std::make_unique<iterator>();
  for (size_t i = 0; i < fake().services.size(); ++i) {
    // Example: with services of classes A, B and A, matching A yields ids 1 and 3.
    if (fake().services[i].className == cls) iter->services.push_back(static_cast<uint32_t>(i + 1));
  }
  iterators.push_back(std::move(iter));
  *out = static_cast<uint32_t>(1000 + iterators.size() - 1);
  return 0;
}

uint32_t IOIteratorNext(uint32_t it) {
  std::lock_guard lock(fake().mu);
  // at throws for a handle that no call handed out.
  iterator& iter = *iterators.at(it - 1000);
  // Returns 0 once the list is used up.
  return iter.next < iter.services.size() ? iter.services[iter.next++] : 0;
}

int32_t IOObjectRelease(uint32_t object) {
  std::lock_guard lock(fake().mu);
  fake().calls.push_back("IOObjectRelease " + std::to_string(object));
  return 0;
}

const void* IORegistryEntryCreateCFProperty(uint32_t service, const void* key, const void* allocator,
                                            uint32_t options) {
  std::lock_guard lock(fake().mu);
  const auto* k = static_cast<const cfThing*>(key);
  fake().calls.push_back("IORegistryEntryCreateCFProperty " + std::to_string(service) + " " + k->text +
                         (allocator == nullptr && options == 0 ? "" : " bad-args"));
  const auto& props = fake().services.at(service - 1).properties;
  auto it = props.find(k->text);
  // An absent property returns null without making an object.
  if (it == props.end()) return nullptr;
  cfThing* n = newThing(cfThing::kind::number);
  n->number = it->second;
  return n;
}

int32_t IORegistryEntrySetCFProperty(uint32_t service, const void* key, const void* value) {
  std::lock_guard lock(fake().mu);
  const auto* k = static_cast<const cfThing*>(key);
  const auto* v = static_cast<const cfThing*>(value);
  fake().calls.push_back("IORegistryEntrySetCFProperty " + std::to_string(service) + " " + k->text + "=" +
                         std::to_string(v->number));
  return 0;
}

void* IOHIDDeviceCreate(const void* allocator, uint32_t service) {
  std::lock_guard lock(fake().mu);
  fake().calls.push_back("IOHIDDeviceCreate " + std::to_string(service) +
                         (allocator == kCFAllocatorDefault ? "" : " bad-allocator"));
  // A service marked createFails makes creation return null after the call is logged.
  if (fake().services.at(service - 1).createFails) return nullptr;
  cfThing* d = newThing(cfThing::kind::device);
  d->service = static_cast<int>(service);
  return d;
}

int32_t IOHIDDeviceOpen(void* device, uint32_t options) {
  std::lock_guard lock(fake().mu);
  auto* d = static_cast<cfThing*>(device);
  fake().calls.push_back("IOHIDDeviceOpen " + std::to_string(d->service) +
                         " options=" + std::to_string(options));
  int32_t r = fake().services.at(static_cast<size_t>(d->service - 1)).openResult;
  // The device counts as open only on a zero result.
  d->open = r == 0;
  return r;
}

void IOHIDDeviceRegisterInputReportCallback(void* device, uint8_t* report, long length,  // NOLINT
                                            void (*cb)(void*, int32_t, void*, uint32_t, uint32_t, uint8_t*,
                                                       long),  // NOLINT
                                            void* context) {
  std::lock_guard lock(fake().mu);
  auto* d = static_cast<cfThing*>(device);
  d->buffer = report;
  d->length = length;
  d->callback = cb;
  d->context = context;
  fake().calls.push_back("IOHIDDeviceRegisterInputReportCallback " + std::to_string(d->service) +
                         " length=" + std::to_string(length) + (context == nullptr ? "" : " context"));
}

void* CFRunLoopGetCurrent() { return &runLoopTag; }

void IOHIDDeviceScheduleWithRunLoop(void* device, void* runLoop, const void* mode) {
  std::lock_guard lock(fake().mu);
  auto* d = static_cast<cfThing*>(device);
  d->scheduled = true;
  // Scheduling is what makes a device receive reports and survive CFRelease.
  devices.push_back(d);
  fake().calls.push_back("IOHIDDeviceScheduleWithRunLoop " + std::to_string(d->service) +
                         (runLoop == &runLoopTag ? " current" : " other") +
                         (mode == kCFRunLoopDefaultMode ? " default-mode" : " other-mode"));
}

const void* CFStringCreateWithCString(const void* allocator, const char* text, uint32_t encoding) {
  std::lock_guard lock(fake().mu);
  // Any other allocator or encoding is logged as bad-args, but the string is still made.
  if (allocator != nullptr || encoding != 0x08000100)
    fake().calls.push_back("CFStringCreateWithCString bad-args");
  cfThing* s = newThing(cfThing::kind::string);
  s->text = text;
  return s;
}

const void* CFNumberCreate(const void* allocator, long type, const void* value) {  // NOLINT
  std::lock_guard lock(fake().mu);
  if (allocator != nullptr || type != 3) fake().calls.push_back("CFNumberCreate bad-args");
  cfThing* n = newThing(cfThing::kind::number);
  int32_t v;
  // Reads four bytes from value as a 32-bit integer.
  std::memcpy(&v, value, sizeof v);
  n->number = v;
  return n;
}

unsigned char CFNumberGetValue(const void* number, long type, void* out) {  // NOLINT
  // Only this one type fills out, with eight bytes; any other type returns 0 without writing.
  if (type != 4) return 0;
  int64_t v = static_cast<const cfThing*>(number)->number;
  std::memcpy(out, &v, sizeof v);
  return 1;
}

void CFRelease(const void* object) {
  std::lock_guard lock(fake().mu);
  auto* t = static_cast<cfThing*>(const_cast<void*>(object));
  if (t->k == cfThing::kind::device) {
    fake().calls.push_back("CFRelease device " + std::to_string(t->service));
    if (t->scheduled) return;  // the run loop keeps it
  }
  --fake().liveCFObjects;
  delete t;
}

int32_t CFRunLoopRunInMode(const void* mode, double seconds, unsigned char returnAfterSourceHandled) {
  std::vector<std::vector<uint8_t>> reports;
  std::vector<cfThing*> targets;
  {
    std::lock_guard lock(fake().mu);
    ++fake().runLoopSlices;
    fake().calls.push_back(
        std::string("CFRunLoopRunInMode") + (mode == kCFRunLoopDefaultMode ? " default-mode" : "") + " " +
        std::to_string(seconds).substr(0, 3) + " " + std::to_string(returnAfterSourceHandled));
    // Taking the pending reports under the lock hands each one to this slice alone; the copy of
    // devices lets the callbacks run without the lock held.
    reports.swap(fake().pendingReports);
    targets = devices;
  }
  // Waiters on cv are woken once the slice count has risen, whether or not any device is
  // scheduled.
  fake().cv.notify_all();
  if (targets.empty()) return 1;  // kCFRunLoopRunFinished: no sources in the mode
  for (const auto& r : reports) {
    for (cfThing* d : targets) {
      // Copies at most the registered length, but passes the report's full size to the callback.
      std::memcpy(d->buffer, r.data(), std::min<size_t>(r.size(), static_cast<size_t>(d->length)));
      d->callback(d->context, 0, d, 0, 0, d->buffer, static_cast<long>(r.size()));  // NOLINT
    }
  }
  return 3;  // kCFRunLoopRunTimedOut
}

}  // extern "C"
