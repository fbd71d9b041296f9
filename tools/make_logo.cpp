// Draws Quivvel's logo — a shield carrying a seismograph pulse, flanked by motion
// waves — as a 4096 x 4096 RGBA PNG. Run at build time; the output depends only on this
// file, so every build embeds the same picture.
//
// Usage: quivvel-make-logo OUT.png
//
// Shapes are polygons filled with the non-zero rule by a scanline rasteriser with 16
// sub-rows per pixel and exact horizontal coverage, so edges are smoothly anti-aliased.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int imageSize = 4096;
constexpr int subRows = 16;

struct point {
  double x, y;
};
using contour = std::vector<point>;

struct colour {
  double r, g, b, a;  // 0..1, straight (not premultiplied)
};

// A filled region of one colour, optionally a vertical gradient from `top` to `bottom`.
struct layer {
  std::vector<contour> contours;
  colour top;
  colour bottom;
  double gradientY0 = 0;
  double gradientY1 = imageSize;
};

double signedArea(const contour& c) {
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const point& p = c[i];
    const point& q = c[(i + 1) % c.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Solid parts wind one way and holes the other, so the non-zero rule gives unions
// of solids minus holes.
contour oriented(contour c, bool hole) {
  if ((signedArea(c) < 0) != hole) std::reverse(c.begin(), c.end());
  return c;
}

contour circle(point centre, double radius) {
  contour c;
  constexpr int steps = 96;
  for (int i = 0; i < steps; ++i) {
    double t = 2 * std::numbers::pi * i / steps;
    c.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
  }
  return oriented(std::move(c), false);
}

// A thick polyline with round joins and caps.
std::vector<contour> stroke(const std::vector<point>& line, double width) {
  std::vector<contour> out;
  double hw = width / 2;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    point p = line[i];
    point q = line[i + 1];
    double dx = q.x - p.x;
    double dy = q.y - p.y;
    double len = std::hypot(dx, dy);
    double nx = -dy / len * hw;
    double ny = dx / len * hw;
    out.push_back(oriented(
        {{p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}}, false));
  }
  for (const point& p : line) out.push_back(circle(p, hw));
  return out;
}

// A thick arc around `centre` from angle a0 to a1 (radians), with round caps.
std::vector<contour> arcStroke(point centre, double radius, double a0, double a1, double width) {
  std::vector<point> line;
  constexpr int steps = 120;
  for (int i = 0; i <= steps; ++i) {
    double t = a0 + (a1 - a0) * i / steps;
    line.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
  }
  std::vector<contour> out;
  double hw = width / 2;
  contour band;
  for (const point& p : line) {
    double t = std::atan2(p.y - centre.y, p.x - centre.x);
    band.push_back({centre.x + (radius + hw) * std::cos(t), centre.y + (radius + hw) * std::sin(t)});
  }
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    double t = std::atan2(it->y - centre.y, it->x - centre.x);
    band.push_back({centre.x + (radius - hw) * std::cos(t), centre.y + (radius - hw) * std::sin(t)});
  }
  out.push_back(oriented(std::move(band), false));
  out.push_back(circle(line.front(), hw));
  out.push_back(circle(line.back(), hw));
  return out;
}

point cubic(point p0, point p1, point p2, point p3, double t) {
  double u = 1 - t;
  return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
          u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}

void appendCubic(contour& c, point p0, point p1, point p2, point p3) {
  constexpr int steps = 96;
  for (int i = 1; i <= steps; ++i) c.push_back(cubic(p0, p1, p2, p3, static_cast<double>(i) / steps));
}

// The shield outline: a top edge that rises gently to its middle, straight sides, and
// curves that meet in the bottom point. `top` is the height of the top corners.
contour shield(double cx, double top, double width, double height, bool hole) {
  double l = cx - width / 2;
  double r = cx + width / 2;
  double peak = top - height * 0.045;
  double shoulder = top + height * 0.40;
  double bottom = top + height;
  contour c{{l, top}};
  appendCubic(c, {l, top}, {cx - width * 0.22, top}, {cx - width * 0.12, peak}, {cx, peak});
  appendCubic(c, {cx, peak}, {cx + width * 0.12, peak}, {cx + width * 0.22, top}, {r, top});
  c.push_back({r, shoulder});
  appendCubic(c, {r, shoulder}, {r, top + height * 0.72}, {cx + width * 0.2, top + height * 0.88},
              {cx, bottom});
  appendCubic(c, {cx, bottom}, {cx - width * 0.2, top + height * 0.88}, {l, top + height * 0.72},
              {l, shoulder});
  return oriented(std::move(c), hole);
}

struct edge {
  double x0, y0, x1, y1;
  int dir;
};

// Adds one layer's anti-aliased coverage of pixel row `y` into `cover`.
void rowCoverage(const std::vector<edge>& edges, int y, std::vector<double>& cover,
                 std::vector<double>& delta) {
  std::fill(cover.begin(), cover.end(), 0.0);
  std::fill(delta.begin(), delta.end(), 0.0);
  std::vector<std::pair<double, int>> crossings;
  const double w = imageSize;
  for (int s = 0; s < subRows; ++s) {
    double sy = y + (s + 0.5) / subRows;
    crossings.clear();
    for (const edge& e : edges) {
      if (sy < e.y0 || sy >= e.y1) continue;
      double x = e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      crossings.emplace_back(x, e.dir);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      if (winding == 0) continue;
      double xa = std::clamp(crossings[i].first, 0.0, w);
      double xb = std::clamp(crossings[i + 1].first, 0.0, w);
      if (xb <= xa) continue;
      auto ia = static_cast<size_t>(xa);
      auto ib = static_cast<size_t>(xb);
      double unit = 1.0 / subRows;
      if (ia == ib) {
        cover[ia] += (xb - xa) * unit;
        continue;
      }
      cover[ia] += (static_cast<double>(ia + 1) - xa) * unit;
      delta[ia + 1] += unit;
      delta[ib] -= unit;
      cover[ib] += (xb - static_cast<double>(ib)) * unit;
    }
  }
  double run = 0;
  for (size_t x = 0; x < cover.size(); ++x) {
    run += delta[x];
    cover[x] = std::clamp(cover[x] + run, 0.0, 1.0);
  }
}

std::vector<edge> edgesOf(const layer& l) {
  std::vector<edge> out;
  for (const contour& c : l.contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      point p = c[i];
      point q = c[(i + 1) % c.size()];
      if (p.y == q.y) continue;
      if (p.y < q.y) {
        out.push_back({p.x, p.y, q.x, q.y, 1});
      } else {
        out.push_back({q.x, q.y, p.x, p.y, -1});
      }
    }
  }
  return out;
}

std::vector<layer> logoLayers() {
  constexpr double cx = 2048;
  constexpr double shieldTop = 1060;
  constexpr double shieldW = 1640;
  constexpr double shieldH = 2000;
  const colour deepBlue{0.10, 0.22, 0.42, 1};
  const colour midBlue{0.16, 0.36, 0.66, 1};
  const colour white{0.97, 0.98, 1.0, 1};
  const colour waveBlue{0.33, 0.60, 0.93, 1};

  std::vector<layer> layers;
  layers.push_back(
      {{shield(cx, shieldTop, shieldW, shieldH, false)}, midBlue, deepBlue, shieldTop, shieldTop + shieldH});

  // A light rim inside the shield's edge.
  constexpr double inset = 110;
  constexpr double rim = 90;
  layer rimLayer{
      {shield(cx, shieldTop + inset, shieldW - 2 * inset, shieldH - 2.3 * inset, false),
       shield(cx, shieldTop + inset + rim, shieldW - 2 * (inset + rim), shieldH - 2.3 * (inset + rim), true)},
      white,
      white};
  layers.push_back(rimLayer);

  // The seismograph pulse across the shield.
  constexpr double py = shieldTop + shieldH * 0.43;
  std::vector<point> pulse{{cx - 560, py},       {cx - 250, py}, {cx - 130, py - 330}, {cx + 40, py + 400},
                           {cx + 190, py - 200}, {cx + 280, py}, {cx + 560, py}};
  layers.push_back({stroke(pulse, 150), white, white});

  // Motion waves on both sides, centred on the shield's middle.
  point waveCentre{cx, shieldTop + shieldH * 0.45};
  constexpr double span = 0.50;  // radians either side of horizontal
  layer waves{{}, waveBlue, waveBlue};
  for (double radius : {1130.0, 1460.0}) {
    double s = span * 1130.0 / radius;
    for (auto& c : arcStroke(waveCentre, radius, -s, s, 160)) waves.contours.push_back(c);
    for (auto& c : arcStroke(waveCentre, radius, std::numbers::pi - s, std::numbers::pi + s, 160)) {
      waves.contours.push_back(c);
    }
  }
  layers.push_back(waves);
  return layers;
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

std::vector<uint8_t> render() {
  std::vector<layer> layers = logoLayers();
  std::vector<std::vector<edge>> edges;
  std::vector<std::pair<double, double>> extents;
  for (const layer& l : layers) {
    edges.push_back(edgesOf(l));
    double lo = imageSize;
    double hi = 0;
    for (const edge& e : edges.back()) {
      lo = std::min(lo, e.y0);
      hi = std::max(hi, e.y1);
    }
    extents.emplace_back(lo, hi);
  }

  std::vector<uint8_t> pix(static_cast<size_t>(imageSize) * imageSize * 4, 0);
  std::vector<double> cover(imageSize + 1);
  std::vector<double> delta(imageSize + 1);
  std::vector<double> premul(static_cast<size_t>(imageSize) * 4);
  for (int y = 0; y < imageSize; ++y) {
    std::fill(premul.begin(), premul.end(), 0.0);
    bool any = false;
    for (size_t li = 0; li < layers.size(); ++li) {
      if (y + 1 <= extents[li].first || y >= extents[li].second) continue;
      any = true;
      rowCoverage(edges[li], y, cover, delta);
      const layer& l = layers[li];
      double t = std::clamp((y + 0.5 - l.gradientY0) / (l.gradientY1 - l.gradientY0), 0.0, 1.0);
      colour c{l.top.r + (l.bottom.r - l.top.r) * t, l.top.g + (l.bottom.g - l.top.g) * t,
               l.top.b + (l.bottom.b - l.top.b) * t, l.top.a + (l.bottom.a - l.top.a) * t};
      for (size_t x = 0; x < imageSize; ++x) {
        double a = c.a * cover[x];
        if (a <= 0) continue;
        double* d = &premul[x * 4];
        d[0] = c.r * a + d[0] * (1 - a);
        d[1] = c.g * a + d[1] * (1 - a);
        d[2] = c.b * a + d[2] * (1 - a);
        d[3] = a + d[3] * (1 - a);
      }
    }
    if (!any) continue;
    uint8_t* row = &pix[static_cast<size_t>(y) * imageSize * 4];
    for (size_t x = 0; x < imageSize; ++x) {
      const double* d = &premul[x * 4];
      uint8_t alpha = toByte(d[3]);
      if (alpha == 0) continue;
      row[x * 4 + 0] = toByte(d[0] / d[3]);
      row[x * 4 + 1] = toByte(d[1] / d[3]);
      row[x * 4 + 2] = toByte(d[2] / d[3]);
      row[x * 4 + 3] = alpha;
    }
  }
  return pix;
}

bool writePNG(const char* path, const std::vector<uint8_t>& pix) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr{};
  ihdr.width = imageSize;
  ihdr.height = imageSize;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int err = spng_set_png_file(ctx, f);
  // Unfiltered rows at the highest compression give both the smallest file and the
  // quickest decode for this mostly flat picture; the app decodes it at start.
  if (!err) err = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  if (!err) err = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 9);
  if (!err) err = spng_set_ihdr(ctx, &ihdr);
  if (!err) err = spng_encode_image(ctx, pix.data(), pix.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(ctx);
  bool closed = std::fclose(f) == 0;
  if (err) std::fprintf(stderr, "encode %s: %s\n", path, spng_strerror(err));
  return !err && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  if (!writePNG(argv[1], render())) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
