// The tray icons: the embedded logo inside a red (armed) or green (disarmed) ring,
// composed once per process into two 128 x 128 PNG files. Any thread may call any
// function here; `getTrayIcon` builds the icons on its first call and makes callers
// that arrive during the build wait for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tray/rgba_image.h"

namespace qv {

inline constexpr rgbaColor armedRingColor{222, 64, 64, 255};
inline constexpr rgbaColor disarmedRingColor{42, 184, 98, 255};

// The PNG bytes of the armed (red ring) or disarmed (green ring) icon. Never empty;
// the same bytes on every call, valid until the process ends.
const std::vector<uint8_t>& getTrayIcon(bool armed);

struct trayIconSet {
  std::vector<uint8_t> armed;
  std::vector<uint8_t> disarmed;
};

// Both icons from one logo, read once for both; each is byte for byte what
// buildTrayIcon gives for its colour.
trayIconSet buildTrayIcons(std::span<const uint8_t> logoPNG);

// One icon: the logo's opaque box scaled to fit 110 x 110 and centred on a 128 x 128
// canvas over a ring of the given colour. When the logo cannot be decoded, has no
// visible pixel, or the icon cannot be encoded, the logo bytes come back unchanged.
std::vector<uint8_t> buildTrayIcon(std::span<const uint8_t> logoPNG, uint8_t red, uint8_t green, uint8_t blue,
                                   uint8_t alpha);

// Where a logo whose opaque box is `box` lands on the 128 x 128 canvas: scaled by
// min(110 / width, 110 / height), each side truncated (at least 1), centred.
pixelRect logoDestination(pixelRect box);

// The smallest rectangle holding every pixel with non-zero alpha; none when all are 0.
std::optional<pixelRect> alphaBounds(const rgbaView& image);

// Sets every pixel whose integer squared distance from (cx, cy) lies in
// [inner², outer²] to `colour`. Pixels off the canvas are skipped.
void fillRing(rgbaImage& canvas, int cx, int cy, int outer, int inner, rgbaColor colour);

// Draws `source` into `destination` by nearest-neighbour sampling, replacing canvas
// pixels (no blending, so transparent source pixels clear the canvas). Pixels off the
// canvas are skipped; an empty source or destination draws nothing.
void drawScaledNearest(rgbaImage& canvas, const rgbaView& source, pixelRect destination);

}  // namespace qv
