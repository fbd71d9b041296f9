// PNG reading and writing over libspng for the tray icons. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tray/rgba_image.h"

namespace qv {

// Any PNG colour type and depth as 8-bit RGBA, transparency chunks applied, 16-bit
// samples reduced to their high byte. None when the bytes are not a valid PNG.
std::optional<rgbaImage> decodePNG(std::span<const uint8_t> png);

// Hands the picture's rows, top to bottom and in the same form as decodePNG, to `row`
// (row index, a view of width x 1 pixels valid during the call) without holding the
// whole picture; interlaced files, whose rows arrive out of order, are decoded whole
// first. `row` returns false to stop early. False when the bytes are not a valid PNG.
bool forEachPNGRow(std::span<const uint8_t> png, const std::function<bool(int, const rgbaView&)>& row);

// An 8-bit RGBA PNG, not interlaced. None on failure.
std::optional<std::vector<uint8_t>> encodePNG(const rgbaImage& image);

}  // namespace qv
