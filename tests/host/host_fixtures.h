// Helpers shared by the host tests: a short WAV file (and polling, from support/).
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/eventually.h"

namespace qv::testing {

// A PCM WAV of a square wave, mono, 16-bit.
// Writes `samples` samples at `rate` Hz; returns the size of the audio data in bytes.
inline uint32_t writeTestWav(const std::string& path, uint32_t samples, uint32_t rate = 8000) {
  const uint32_t dataSize = samples * 2;
  std::string wav;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    wav.push_back(static_cast<char>(v & 0xFF));
    wav.push_back(static_cast<char>(v >> 8));
  };
  wav += "RIFF";
  u32(36 + dataSize);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  wav += "data";
  u32(dataSize);
  for (uint32_t i = 0; i < samples; ++i) u16((i / 10) % 2 ? 0x2000 : 0xE000);
  std::ofstream(path, std::ios::binary) << wav;
  return dataSize;
}

}  // namespace qv::testing
