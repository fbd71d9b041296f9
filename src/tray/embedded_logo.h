// The application's logo, a 4096 x 4096 RGBA PNG drawn by tools/make_logo.cpp at build
// time and linked into the program. Read-only; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace qv {

std::span<const uint8_t> embeddedLogoPNG();

}  // namespace qv
