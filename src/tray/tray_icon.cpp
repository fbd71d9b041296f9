#include "tray/tray_icon.h"

#include <algorithm>
#include <cstring>

#include "tray/embedded_logo.h"
#include "tray/png_codec.h"

namespace qv {

namespace {

constexpr int canvasSize = 128;
constexpr int ringCentre = 64;
constexpr int ringOuter = 58;
constexpr int ringInner = 46;
constexpr double logoBox = 110.0;

// The logo reduced to what composition uses: where its opaque box lands on the canvas,
// and the box's pixels that nearest-neighbour scaling picks for each canvas pixel there.
struct sampledLogo {
  pixelRect destination;
  rgbaImage pixels;  // destination-sized
};

// Decoding the 4096 x 4096 logo whole would hold 64 MiB; instead it is read twice row
// by row: once for the opaque box, once to pick the rows and columns that
// drawScaledNearest would read. Drawing `pixels` 1:1 into `destination` then gives the
// very canvas that drawing the whole box would.
std::optional<sampledLogo> sampleLogo(std::span<const uint8_t> png) {
  std::optional<pixelRect> box;
  bool ok = forEachPNGRow(png, [&box](int y, const rgbaView& row) {
    if (std::optional<pixelRect> r = alphaBounds(row)) {
      if (!box) {
        box = pixelRect{r->x0, y, r->x1, y + 1};
      } else {
        box->x0 = std::min(box->x0, r->x0);
        box->x1 = std::max(box->x1, r->x1);
        box->y1 = y + 1;
      }
    }
    return true;
  });
  if (!ok || !box) return std::nullopt;

  sampledLogo out{logoDestination(*box), {}};
  const long long H = out.destination.height();
  const long long SH = box->height();
  out.pixels = rgbaImage(out.destination.width(), static_cast<int>(H));
  long long j = 0;
  ok = forEachPNGRow(png, [&](int y, const rgbaView& row) {
    // Destination row j shows source row j * SH / H of the box, as in drawScaledNearest.
    for (; j < H && box->y0 + j * SH / H == y; ++j) {
      rgbaView boxRow{row.at(box->x0, 0), row.stride, box->width(), 1};
      int jj = static_cast<int>(j);
      drawScaledNearest(out.pixels, boxRow, {0, jj, out.pixels.width, jj + 1});
    }
    return j < H;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> composeIcon(const sampledLogo& logo, rgbaColor colour) {
  rgbaImage canvas(canvasSize, canvasSize);
  fillRing(canvas, ringCentre, ringCentre, ringOuter, ringInner, colour);
  drawScaledNearest(canvas, logo.pixels.view(), logo.destination);
  return encodePNG(canvas);
}

// Composition failures fall back to the logo's own bytes.
std::vector<uint8_t> iconOrLogo(const std::optional<sampledLogo>& logo, std::span<const uint8_t> logoPNG,
                                rgbaColor colour) {
  if (logo) {
    if (auto icon = composeIcon(*logo, colour)) return std::move(*icon);
  }
  return {logoPNG.begin(), logoPNG.end()};
}

}  // namespace

trayIconSet buildTrayIcons(std::span<const uint8_t> logoPNG) {
  std::optional<sampledLogo> logo = sampleLogo(logoPNG);
  trayIconSet icons;
  icons.armed = iconOrLogo(logo, logoPNG, armedRingColor);
  icons.disarmed = iconOrLogo(logo, logoPNG, disarmedRingColor);
  return icons;
}

const std::vector<uint8_t>& getTrayIcon(bool armed) {
  // Built on first use; the language guarantees one build and makes concurrent first
  // callers wait for it. Never destroyed: workers may still read it at exit.
  static const trayIconSet* icons = new trayIconSet(buildTrayIcons(embeddedLogoPNG()));
  return armed ? icons->armed : icons->disarmed;
}

std::vector<uint8_t> buildTrayIcon(std::span<const uint8_t> logoPNG, uint8_t red, uint8_t green, uint8_t blue,
                                   uint8_t alpha) {
  return iconOrLogo(sampleLogo(logoPNG), logoPNG, {red, green, blue, alpha});
}

pixelRect logoDestination(pixelRect box) {
  int dx = box.width();
  int dy = box.height();
  double scale = std::min(logoBox / dx, logoBox / dy);
  int w = std::max(1, static_cast<int>(dx * scale));
  int h = std::max(1, static_cast<int>(dy * scale));
  int left = (canvasSize - w) / 2;
  int top = (canvasSize - h) / 2;
  return {left, top, left + w, top + h};
}

std::optional<pixelRect> alphaBounds(const rgbaView& image) {
  int minX = image.width, minY = image.height, maxX = -1, maxY = -1;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.at(0, y);
    for (int x = 0; x < image.width; ++x) {
      if (row[static_cast<size_t>(x) * 4 + 3] == 0) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = y;
    }
  }
  if (maxX < 0) return std::nullopt;
  return pixelRect{minX, minY, maxX + 1, maxY + 1};
}

void fillRing(rgbaImage& canvas, int cx, int cy, int outer, int inner, rgbaColor colour) {
  const long long outer2 = static_cast<long long>(outer) * outer;
  const long long inner2 = static_cast<long long>(inner) * inner;
  const uint8_t px[4] = {colour.r, colour.g, colour.b, colour.a};
  for (int y = std::max(0, cy - outer); y <= std::min(canvas.height - 1, cy + outer); ++y) {
    for (int x = std::max(0, cx - outer); x <= std::min(canvas.width - 1, cx + outer); ++x) {
      long long ddx = x - cx;
      long long ddy = y - cy;
      long long d2 = ddx * ddx + ddy * ddy;
      if (d2 >= inner2 && d2 <= outer2) std::memcpy(canvas.at(x, y), px, 4);
    }
  }
}

void drawScaledNearest(rgbaImage& canvas, const rgbaView& source, pixelRect destination) {
  const long long W = destination.width();
  const long long H = destination.height();
  const long long SW = source.width;
  const long long SH = source.height;
  if (W < 1 || H < 1 || SW < 1 || SH < 1) return;
  for (long long j = 0; j < H; ++j) {
    int y = destination.y0 + static_cast<int>(j);
    if (y < 0 || y >= canvas.height) continue;
    int sy = static_cast<int>(j * SH / H);
    for (long long i = 0; i < W; ++i) {
      int x = destination.x0 + static_cast<int>(i);
      if (x < 0 || x >= canvas.width) continue;
      int sx = static_cast<int>(i * SW / W);
      std::memcpy(canvas.at(x, y), source.at(sx, sy), 4);
    }
  }
}

}  // namespace qv
