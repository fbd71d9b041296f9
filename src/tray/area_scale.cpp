/*
 * Shrinks an RGBA picture in two separable passes: `coverage` builds one weight table per axis,
 * each source row is first collapsed to `width` premultiplied pixels held as doubles, and the
 * vertical pass then blends those rows per target row and divides the alpha back out. Working in
 * doubles keeps rounding to a single step, at the very end.
 */
#include "tray/area_scale.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The share of each source index (of `from`) that falls into each target index (of
// `to`): target i covers source [i * from / to, (i + 1) * from / to).
struct span1D {
  int first = 0;
  std::vector<double> weights;  // from `first` on, summing to 1
};

// Example: from 3, to 2 gives step 1.5. Target 0 covers [0, 1.5): first 0, weights 1/1.5 and
// 0.5/1.5, that is 0.667 and 0.333. Target 1 covers [1.5, 3): first 1, weights 0.333 and 0.667.
std::vector<span1D> coverage(int from, int to) {
  std::vector<span1D> spans(static_cast<size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double lo = i * step;
    const double hi = (i + 1) * step;
    span1D& s = spans[static_cast<size_t>(i)];
    s.first = static_cast<int>(std::floor(lo));
    // Capped at from - 1 so that a top edge which floating point places just above `from` reads no
    // index past the source.
    const int last = std::min(from - 1, static_cast<int>(std::ceil(hi)) - 1);
    for (int k = s.first; k <= last; ++k) {
      const double overlap = std::min(hi, k + 1.0) - std::max(lo, static_cast<double>(k));
      // Dividing by the step turns each overlap into a share of the target pixel. A cell that only
      // touches the span gets 0, never a negative weight.
      s.weights.push_back(std::max(0.0, overlap) / step);
    }
  }
  return spans;
}

// The clamp keeps sums that floating-point error pushes just past 255 within byte range.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

rgbaImage scaleDownByArea(const rgbaView& source, int width, int height) {
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return {};
  const std::vector<span1D> xs = coverage(source.width, width);
  const std::vector<span1D> ys = coverage(source.height, height);

  // Rows first: each source row shrunk to `width` premultiplied pixels.
  std::vector<double> rows(static_cast<size_t>(source.height) * static_cast<size_t>(width) * 4, 0.0);
  for (int y = 0; y < source.height; ++y) {
    double* out = &rows[static_cast<size_t>(y) * static_cast<size_t>(width) * 4];
    for (int x = 0; x < width; ++x) {
      const span1D& s = xs[static_cast<size_t>(x)];
      for (size_t k = 0; k < s.weights.size(); ++k) {
        const uint8_t* p = source.at(s.first + static_cast<int>(k), y);
        const double a = p[3] / 255.0;
        const double w = s.weights[k];
        // Colour is weighted by its own alpha, while alpha is weighted alone.
        out[x * 4 + 0] += w * p[0] * a;
        out[x * 4 + 1] += w * p[1] * a;
        out[x * 4 + 2] += w * p[2] * a;
        out[x * 4 + 3] += w * p[3];
      }
    }
  }

  rgbaImage result(width, height);
  for (int y = 0; y < height; ++y) {
    const span1D& s = ys[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < s.weights.size(); ++k) {
        const double* p = &rows[(static_cast<size_t>(s.first) + k) * static_cast<size_t>(width) * 4 +
                                static_cast<size_t>(x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += s.weights[k] * p[c];
      }
      uint8_t* px = result.at(x, y);
      const double a = sum[3] / 255.0;
      // Dividing by the averaged alpha undoes the premultiplication. Example: half opaque red
      // (255, 0, 0, 255) and half transparent gives red 127.5 and alpha 127.5, so a = 0.5 and the
      // red comes back as 255. A fully transparent result gets colour 0.
      for (int c = 0; c < 3; ++c) px[c] = a > 0 ? toByte(sum[c] / a) : 0;
      px[3] = toByte(sum[3]);
    }
  }
  return result;
}

}  // namespace qv
