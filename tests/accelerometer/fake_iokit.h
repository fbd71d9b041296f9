// Control side of the stand-in IOKit/CoreFoundation library (fake_iokit.cpp, built as a
// shared library that exports the frameworks' C symbols). Tests script the registry and
// the reports through fakeIOKitInstance() and read back the calls it saw.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv::testing {

struct fakeIOKitService {
  std::string className;
  std::map<std::string, int64_t> properties;
  bool createFails = false;
  int32_t openResult = 0;
};

// Guarded by `mu`: the sensor thread and the test thread both use it.
struct fakeIOKit {
  std::mutex mu;
  std::condition_variable cv;
  // Service i has the io_object id i + 1.
  std::vector<fakeIOKitService> services;
  // A non-zero IOServiceGetMatchingServices result per class name.
  std::map<std::string, int32_t> matchingResult;
  // Every call that matters, one line each, e.g. "IORegistryEntrySetCFProperty 1 ReportInterval=1000".
  std::vector<std::string> calls;
  // Reports handed to every scheduled device's callback by the next CFRunLoopRunInMode.
  std::vector<std::vector<uint8_t>> pendingReports;
  int runLoopSlices = 0;
  // CF objects created and not yet released, devices included.
  int liveCFObjects = 0;
};

}  // namespace qv::testing

// Exported by the library, found with dlsym.
extern "C" {
using fakeIOKitInstanceFn = qv::testing::fakeIOKit* (*)();
// Forgets every service, scheduled device, call and report.
using fakeIOKitResetFn = void (*)();
}
