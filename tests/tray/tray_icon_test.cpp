/*
 * Tests the 128 × 128 tray icon. A ring of the armed or disarmed colour is filled, and the logo's
 * box of non-zero alpha is cut out and drawn over it by nearest-neighbour scaling into the spot
 * logoDestination gives. The canvas is then encoded as PNG. Each step is tested alone.
 * buildTrayIcon and buildTrayIcons are then compared byte for byte with that step-by-step
 * composition, and unusable logos must come back unchanged. getTrayIcon must build each cached
 * icon once from the embedded logo.
 */
#include "tray/tray_icon.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <array>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "tray/embedded_logo.h"
#include "tray/png_codec.h"

namespace qv {
namespace {

using px = std::array<uint8_t, 4>;

px pixel(const rgbaImage& img, int x, int y) {
  const uint8_t* p = img.view().at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

void setPixel(rgbaImage& img, int x, int y, px v) {
  uint8_t* p = img.at(x, y);
  for (size_t i = 0; i < 4; ++i) p[i] = v[i];
}

constexpr px clear{0, 0, 0, 0};
constexpr px red{222, 64, 64, 255};
constexpr px green{42, 184, 98, 255};

// A failed decode is recorded as a test failure and gives an empty image, so later size checks
// fail instead of reading pixels that are not there.
rgbaImage decoded(const std::vector<uint8_t>& png) {
  auto img = decodePNG(png);
  EXPECT_TRUE(img.has_value());
  return img ? *img : rgbaImage{};
}

TEST(TrayIcon, RingCoversExactlyTheIntegerBand) {
  rgbaImage canvas(128, 128);
  fillRing(canvas, 64, 64, 58, 46, armedRingColor);
  struct row {
    int x, y;
    px want;
  };
  // Centre (64, 64), radii 58 and 46: a pixel is ring when 46² = 2116 ≤ d² ≤ 58² = 3364. (23, 23)
  // has d² = 2 · 41² = 3362, inside; (22, 22) has 2 · 42² = 3528, outside; (64, 18) lies at d = 46
  // and (64, 19) at 45.
  const row cases[] = {
      {64, 6, red},    {6, 64, red},    {64, 122, red},   {122, 64, red},  // d = 58: outer edge
      {64, 5, clear},  {5, 64, clear},  {64, 123, clear},                  // d = 59
      {64, 18, red},   {18, 64, red},                                      // d = 46: inner edge
      {64, 19, clear}, {64, 64, clear},                                    // inside the hole
      {23, 23, red},   {105, 105, red},                                    // diagonal, d² = 3362
      {22, 22, clear},                                                     // d² = 3528
  };
  for (const row& r : cases) EXPECT_EQ(pixel(canvas, r.x, r.y), r.want) << r.x << "," << r.y;

  // A ring that runs off the canvas is clipped, not wrapped.
  rgbaImage small(10, 10);
  // Centred on the corner: (5, 0) is at d = 5, (0, 0) is the centre, and (9, 9) lies beyond 5.
  fillRing(small, 0, 0, 5, 4, armedRingColor);
  EXPECT_EQ(pixel(small, 5, 0), red);
  EXPECT_EQ(pixel(small, 0, 0), clear);
  EXPECT_EQ(pixel(small, 9, 9), clear);
}

TEST(TrayIcon, AlphaBoundsFindsEveryNonZeroAlpha) {
  rgbaImage img(20, 10);
  EXPECT_FALSE(alphaBounds(img.view()));
  setPixel(img, 3, 7, {255, 255, 255, 0});  // colour without alpha does not count
  EXPECT_FALSE(alphaBounds(img.view()));
  setPixel(img, 12, 2, {0, 0, 0, 1});
  // Bounds are half-open: the one pixel at (12, 2) gives (12, 2)–(13, 3); with (4, 8) and (19, 5)
  // the box runs x 4–20, y 2–9. In the window from x = 10, (12, 2) and (19, 5) become (2, 2) and
  // (9, 5), and (4, 8) falls outside.
  EXPECT_EQ(alphaBounds(img.view()), (pixelRect{12, 2, 13, 3}));
  setPixel(img, 4, 8, {0, 0, 0, 255});
  setPixel(img, 19, 5, {0, 0, 0, 9});
  EXPECT_EQ(alphaBounds(img.view()), (pixelRect{4, 2, 20, 9}));
  // A window onto part of the image reports coordinates within the window.
  EXPECT_EQ(alphaBounds(img.sub({10, 0, 20, 10})), (pixelRect{2, 2, 10, 6}));
}

TEST(TrayIcon, NearestScalingReplacesPixelsWithoutBlending) {
  // Source 3 x 2 with a transparent-but-coloured pixel, drawn 6 x 4 at (1, 1).
  rgbaImage src(3, 2);
  const px a{10, 0, 0, 255}, b{20, 0, 0, 255}, c{30, 0, 0, 255}, d{40, 0, 0, 255}, e{7, 8, 9, 0},
      f{60, 0, 0, 128};
  setPixel(src, 0, 0, a);
  setPixel(src, 1, 0, b);
  setPixel(src, 2, 0, c);
  setPixel(src, 0, 1, d);
  setPixel(src, 1, 1, e);
  setPixel(src, 2, 1, f);
  rgbaImage canvas(8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) setPixel(canvas, x, y, {1, 1, 1, 255});
  // Each source pixel becomes a 2 × 2 block; e, transparent with colour, and f, half transparent,
  // are copied as they are, overwriting the grey background rather than blending with it.
  drawScaledNearest(canvas, src.view(), {1, 1, 7, 5});
  const px want[4][6] = {{a, a, b, b, c, c}, {a, a, b, b, c, c}, {d, d, e, e, f, f}, {d, d, e, e, f, f}};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixel(canvas, 1 + i, 1 + j), want[j][i]) << i << "," << j;
  EXPECT_EQ(pixel(canvas, 0, 0), (px{1, 1, 1, 255}));
  EXPECT_EQ(pixel(canvas, 7, 5), (px{1, 1, 1, 255}));

  // Shrinking takes source column i * SW / W: 3 -> 2 picks columns 0 and 1.
  rgbaImage shrunk(2, 1);
  // Columns 0 · 3 / 2 = 0 and 1 · 3 / 2 = 1, so column 2 is skipped.
  drawScaledNearest(shrunk, src.view(), {0, 0, 2, 1});
  EXPECT_EQ(pixel(shrunk, 0, 0), a);
  EXPECT_EQ(pixel(shrunk, 1, 0), b);

  // Empty destinations or sources draw nothing; off-canvas parts are dropped.
  rgbaImage untouched(4, 4);
  drawScaledNearest(untouched, src.view(), {0, 0, 0, 3});
  drawScaledNearest(untouched, rgbaView{}, {0, 0, 3, 3});
  EXPECT_EQ(alphaBounds(untouched.view()), std::nullopt);
  // The 6 × 4 destination starts at x = −3 on a 4 × 4 canvas: only columns 0–2 and rows 2–3 are
  // drawn, all from source row 0.
  drawScaledNearest(untouched, src.view(), {-3, 2, 3, 6});
  EXPECT_EQ(alphaBounds(untouched.view()), (pixelRect{0, 2, 3, 4}));
}

TEST(TrayIcon, LogoPlacementTruncatesTheScaledSides) {
  struct row {
    int w, h;
    pixelRect want;
  };
  // Boxes are fitted into 110 × 110 at (9, 9), keeping proportions, with the shorter side
  // truncated and centred. For 3644 × 3138, 3138 · 110 / 3644 ≈ 94.7 gives 94 and y0 = 9 + (110 −
  // 94) / 2 = 17. For 20 × 49, the width is 44 and x0 = 9 + 66 / 2 = 42. For 4000 × 1, the height
  // is 1 and y0 = 9 + 109 / 2 = 63.
  const row cases[] = {
      {3644, 3138, {9, 17, 119, 111}},  // 110 x 94
      {20, 49, {42, 9, 86, 118}},       // 49 * (110 / 49) is just below 110: 109 high
      {110, 110, {9, 9, 119, 119}},    {1, 1, {9, 9, 119, 119}},  // scaled up
      {4000, 1, {9, 63, 119, 64}},                                // the short side stays at least 1
  };
  for (const row& r : cases) {
    // Every box starts at (5, 5), so only its size decides the result.
    EXPECT_EQ(logoDestination({5, 5, 5 + r.w, 5 + r.h}), r.want) << r.w << "x" << r.h;
  }
}

// A 30 x 60 logo whose opaque box is (5, 7)-(25, 56): 20 x 49, drawn 44 x 109 at (42, 9).
// The box's upper rows are transparent apart from two corner pixels.
std::vector<uint8_t> tallLogo() {
  rgbaImage logo(30, 60);
  const px ink{10, 20, 30, 255};
  for (int y = 30; y < 56; ++y)
    for (int x = 5; x < 25; ++x) setPixel(logo, x, y, ink);
  setPixel(logo, 5, 7, ink);
  setPixel(logo, 24, 7, ink);
  // An encode failure records a test failure and yields an empty file.
  auto png = encodePNG(logo);
  EXPECT_TRUE(png.has_value());
  return png.value_or(std::vector<uint8_t>{});
}

TEST(TrayIcon, ComposesTheLogoOverTheRing) {
  std::vector<uint8_t> logo = tallLogo();
  rgbaImage icon = decoded(buildTrayIcon(logo, 42, 184, 98, 255));
  ASSERT_EQ(icon.width, 128);
  ASSERT_EQ(icon.height, 128);
  const px ink{10, 20, 30, 255};
  struct row {
    int x, y;
    px want;
    const char* why;
  };
  // The logo's whole rectangle (42, 9)–(86, 118) replaces the ring beneath it, transparent pixels
  // included, so the ring shows only outside that rectangle.
  const row cases[] = {
      {64, 6, green, "ring above the logo"},
      {6, 64, green, "ring left of the logo"},
      {64, 122, green, "ring below the logo"},
      {42, 9, ink, "logo's top-left corner pixel"},
      {41, 9, clear, "left of the logo and outside the ring"},
      {50, 12, clear, "ring band inside the logo's transparent rows is cleared"},
      {85, 117, ink, "logo's bottom-right pixel"},
      {64, 117, ink, "ring band inside the logo's opaque rows shows the logo"},
      {64, 40, clear, "transparent part of the logo"},
      {64, 100, ink, "centre column, opaque part"},
  };
  for (const row& r : cases) EXPECT_EQ(pixel(icon, r.x, r.y), r.want) << r.why;
  // The ring's outer edge at d = 58 spans 6–122 both ways, and the logo's rectangle lies within
  // it.
  EXPECT_EQ(alphaBounds(icon.view()), (pixelRect{6, 6, 123, 123}));
}

// The composition step by step, on the whole decoded picture.
std::vector<uint8_t> composedStepByStep(std::span<const uint8_t> logoPNG, rgbaColor colour) {
  std::optional<rgbaImage> logo = decodePNG(logoPNG);
  if (!logo) return {logoPNG.begin(), logoPNG.end()};
  std::optional<pixelRect> box = alphaBounds(logo->view());
  if (!box) return {logoPNG.begin(), logoPNG.end()};
  rgbaImage canvas(128, 128);
  fillRing(canvas, 64, 64, 58, 46, colour);
  drawScaledNearest(canvas, logo->sub(*box), logoDestination(*box));
  return encodePNG(canvas).value_or(std::vector<uint8_t>(logoPNG.begin(), logoPNG.end()));
}

// Encodes with libspng as 8-bit RGBA with Adam7 interlacing into a memory buffer;
// spng_get_png_buffer hands that buffer to the caller, hence the free.
std::vector<uint8_t> interlacedPNG(const rgbaImage& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ihdr.interlace_method = SPNG_INTERLACE_ADAM7;
  std::vector<uint8_t> out;
  if (spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 &&
      spng_encode_image(ctx, image.pix.data(), image.pix.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t len = 0;
    int err = 0;
    auto* buf = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &len, &err));
    if (buf) out.assign(buf, buf + len);
    std::free(buf);
  }
  spng_ctx_free(ctx);
  EXPECT_FALSE(out.empty());
  return out;
}

// Noise with every alpha value, transparent pixels keeping their colour, inside an
// odd-sized opaque box that is scaled up in one direction and down in the other.
rgbaImage noisyLogo(int w, int h, pixelRect box) {
  // A fixed seed gives the same noise, and so the same files, on every run.
  std::mt19937 rng(7);
  rgbaImage img(w, h);
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      auto v = static_cast<uint32_t>(rng());
      // Alpha values below 64 become 0 while keeping their colour, so many pixels are transparent.
      setPixel(img, x, y,
               {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24 < 64 ? 0 : v >> 24)});
    }
  }
  // Opaque first and last pixels make alphaBounds return exactly box, whatever the noise.
  setPixel(img, box.x0, box.y0, {1, 2, 3, 255});
  setPixel(img, box.x1 - 1, box.y1 - 1, {4, 5, 6, 255});
  return img;
}

// Icons are built from the logo read row by row; they must match the step-by-step
// composition byte for byte, for either colour and for interlaced files too.
TEST(TrayIcon, RowByRowBuildMatchesStepByStepComposition) {
  rgbaImage noisy = noisyLogo(301, 97, {3, 5, 298, 96});
  rgbaImage tallNoisy = noisyLogo(41, 500, {0, 11, 41, 499});
  const std::pair<const char*, std::vector<uint8_t>> logos[] = {
      {"tall", tallLogo()},
      {"noisy", encodePNG(noisy).value()},
      {"noisy interlaced", interlacedPNG(noisy)},
      {"tall noisy", encodePNG(tallNoisy).value()},
      {"tall noisy interlaced", interlacedPNG(tallNoisy)},
  };
  for (const auto& [name, png] : logos) {
    std::vector<uint8_t> armed = composedStepByStep(png, armedRingColor);
    std::vector<uint8_t> disarmed = composedStepByStep(png, disarmedRingColor);
    // Guards against both sides taking the fallback of returning the input unchanged.
    ASSERT_NE(armed, png) << name;
    // 222, 64, 64 is the armed ring colour and 42, 184, 98 the disarmed one, as the red and green
    // pixels of the ring tests show.
    EXPECT_EQ(buildTrayIcon(png, 222, 64, 64, 255), armed) << name;
    EXPECT_EQ(buildTrayIcon(png, 42, 184, 98, 255), disarmed) << name;
    trayIconSet both = buildTrayIcons(png);
    EXPECT_EQ(both.armed, armed) << name;
    EXPECT_EQ(both.disarmed, disarmed) << name;
  }
}

TEST(TrayIcon, UnusableLogosComeBackUnchanged) {
  auto transparent = encodePNG(rgbaImage(16, 16));
  ASSERT_TRUE(transparent);
  // Empty input, bytes that are not PNG, a fully transparent PNG with no alpha bounds, and a
  // signature followed by a truncated header.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'},
      *transparent,
      // a PNG signature followed by garbage
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3}};
  for (const auto& in : inputs) {
    EXPECT_EQ(buildTrayIcon(in, 222, 64, 64, 255), in);
    trayIconSet both = buildTrayIcons(in);
    EXPECT_EQ(both.armed, in);
    EXPECT_EQ(both.disarmed, in);
  }
}

TEST(TrayIcon, EmbeddedLogoIsALargeRgbaPngWithAClearMargin) {
  std::span<const uint8_t> png = embeddedLogoPNG();
  ASSERT_GT(png.size(), 33u);
  // IHDR: width, height, bit depth 8, colour type 6 (RGBA), interlace 0.
  const uint8_t ihdr[] = {0, 0, 0x10, 0, 0, 0, 0x10, 0, 8, 6, 0, 0, 0};
  // Offset 16 skips the 8-byte signature and the IHDR chunk's length and type fields.
  EXPECT_TRUE(std::equal(std::begin(ihdr), std::end(ihdr), png.begin() + 16));
  auto logo = decodePNG(png);
  ASSERT_TRUE(logo);
  auto box = alphaBounds(logo->view());
  ASSERT_TRUE(box);
  // The opaque box keeps at least 200 pixels from every edge.
  EXPECT_GE(box->x0, 200);
  EXPECT_GE(box->y0, 200);
  EXPECT_LE(box->x1, 4096 - 200);
  EXPECT_LE(box->y1, 4096 - 200);

  // The cached icons are the step-by-step composition of this logo.
  rgbaImage reference(128, 128);
  fillRing(reference, 64, 64, 58, 46, armedRingColor);
  drawScaledNearest(reference, logo->sub(*box), logoDestination(*box));
  EXPECT_EQ(getTrayIcon(true), encodePNG(reference));
}

TEST(TrayIcon, CachedIconsAreBuiltOnceAndDifferOnlyInRingColour) {
  std::vector<const std::vector<uint8_t>*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Eight threads ask for the two icons at once; each must get the same object later calls
    // return, so each icon is built once.
    threads.emplace_back([&seen, i] { seen[i] = &getTrayIcon(i % 2 == 0); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &getTrayIcon(i % 2 == 0));

  const std::vector<uint8_t>& armed = getTrayIcon(true);
  const std::vector<uint8_t>& disarmed = getTrayIcon(false);
  EXPECT_EQ(disarmed, buildTrayIcon(embeddedLogoPNG(), 42, 184, 98, 255));

  rgbaImage a = decoded(armed);
  rgbaImage d = decoded(disarmed);
  ASSERT_EQ(a.width, 128);
  ASSERT_EQ(d.width, 128);
  int ringPixels = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Pixels that differ between the icons must be ring pixels, red in one and green in the
      // other; every other pixel matches.
      if (pixel(a, x, y) == pixel(d, x, y)) continue;
      ++ringPixels;
      EXPECT_EQ(pixel(a, x, y), red) << x << "," << y;
      EXPECT_EQ(pixel(d, x, y), green) << x << "," << y;
    }
  }
  EXPECT_GT(ringPixels, 1000);  // a good part of the ring stays visible around the logo
  // (64, 6) is on the ring's outer edge, above the logo.
  EXPECT_EQ(pixel(a, 64, 6), red);
  EXPECT_EQ(pixel(d, 64, 6), green);
}

}  // namespace
}  // namespace qv
