// The seam bound to the real IOKit and CoreFoundation, loaded at run time with dlopen
// from the paths given (on macOS, the system frameworks). Nothing of Apple's is
// included: the few C types and calls are declared here.
#pragma once

#include <memory>
#include <string>

#include "accelerometer/iokit.h"
#include "base/error.h"

namespace qv::sensor {

inline constexpr const char* systemIOKitPath = "/System/Library/Frameworks/IOKit.framework/IOKit";
inline constexpr const char* systemCoreFoundationPath =
    "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";

// Loads both libraries and resolves every call, kCFAllocatorDefault and
// kCFRunLoopDefaultMode. Fails with "dlopen IOKit: <reason>" or
// "dlopen CoreFoundation: <reason>" (also when a symbol is missing). The libraries stay
// loaded for the life of the process.
Result<std::unique_ptr<ioKitAPI>> loadIOKit(const std::string& iokitPath,
                                            const std::string& coreFoundationPath);

// loadIOKit, or the process stops with its error on standard error: a Mac whose system
// frameworks cannot be loaded cannot run the reader at all.
ioKitAPI& loadIOKitOrExit(const std::string& iokitPath, const std::string& coreFoundationPath);

}  // namespace qv::sensor
