#include "tray/area_scale.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

rgbaImage filled(int w, int h, rgbaColor c) {
  rgbaImage img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
  return img;
}

rgbaColor pixel(rgbaImage& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

bool same(rgbaColor a, rgbaColor b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(AreaScale, TransparentPixelsLendNoColourToTheEdges) {
  // Left half opaque red, right half transparent white: shrunk to one pixel it is red at
  // half opacity, not a pinkish grey.
  rgbaImage img = filled(4, 4, {255, 255, 255, 0});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
    }
  }
  rgbaImage one = scaleDownByArea(img.view(), 1, 1);
  ASSERT_EQ(one.width, 1);
  EXPECT_TRUE(same(pixel(one, 0, 0), {255, 0, 0, 128}));
}

TEST(AreaScale, UnevenSizesShareTheBoundaryPixelsByCoverage) {
  // Three columns black, white, black into two: each target covers 1.5 columns, so each
  // gets a third of the white one.
  rgbaImage img = filled(3, 1, {0, 0, 0, 255});
  uint8_t* mid = img.at(1, 0);
  mid[0] = mid[1] = mid[2] = 255;
  rgbaImage two = scaleDownByArea(img.view(), 2, 1);
  EXPECT_TRUE(same(pixel(two, 0, 0), {85, 85, 85, 255}));
  EXPECT_TRUE(same(pixel(two, 1, 0), {85, 85, 85, 255}));
}

TEST(AreaScale, AUniformPictureStaysUniformAtEverySize) {
  rgbaImage img = filled(96, 96, {10, 120, 200, 255});
  for (int side : {96, 48, 24, 22, 16, 1}) {
    rgbaImage out = scaleDownByArea(img.view(), side, side);
    ASSERT_EQ(out.width, side);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) ASSERT_TRUE(same(pixel(out, x, y), {10, 120, 200, 255})) << side;
    }
  }
}

}  // namespace
}  // namespace qv
