// PNG reading and writing over libspng for the tray icons. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/rgba_image.h"

namespace qv {

// Any PNG colour type and depth as 8-bit RGBA, transparency chunks applied, 16-bit
// samples reduced to their high byte. None when the bytes are not a valid PNG.
std::optional<rgbaImage> decodePNG(std::span<const uint8_t> png);

// An 8-bit RGBA PNG, not interlaced. None on failure.
std::optional<std::vector<uint8_t>> encodePNG(const rgbaImage& image);

}  // namespace qv
