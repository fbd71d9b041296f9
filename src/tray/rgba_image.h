// Plain 8-bit RGBA pixels (not premultiplied), rows top to bottom, for composing the
// tray icons. Value types; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

struct rgbaColor {
  uint8_t r, g, b, a;
};

// A rectangle of pixels: [x0, x1) x [y0, y1).
struct pixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool operator==(const pixelRect&) const = default;
};

// A read-only window onto RGBA pixels, 4 bytes per pixel.
struct rgbaView {
  const uint8_t* pix = nullptr;
  size_t stride = 0;  // bytes per row
  int width = 0, height = 0;

  const uint8_t* at(int x, int y) const {
    return pix + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  }
};

// An owned RGBA image.
struct rgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pix;

  rgbaImage() = default;
  // Fully transparent: every pixel (0, 0, 0, 0).
  rgbaImage(int w, int h)
      : width(w), height(h), pix(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}

  uint8_t* at(int x, int y) {
    return pix.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
  rgbaView view() const { return {pix.data(), static_cast<size_t>(width) * 4, width, height}; }
  // The part inside `r`, which must lie within the image.
  rgbaView sub(pixelRect r) const {
    rgbaView v = view();
    return {v.at(r.x0, r.y0), v.stride, r.width(), r.height()};
  }
};

}  // namespace qv
