// Draws the companion web app's icons from the embedded logo: icon-192.png and
// icon-512.png (the logo on transparency) and maskable-512.png (the logo inside the
// maskable safe zone on the app's theme colour, for launchers that crop to a shape).
// The results are kept in companion/icons/; run it again when the logo changes.
//
// Usage: quivvel-web-icons OUTDIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tray/area_scale.h"
#include "tray/embedded_logo.h"
#include "tray/png_codec.h"
#include "write_file.h"

namespace {

// The companion's theme colour (manifest.webmanifest, style.css): #0f1115.
constexpr uint8_t themeRGB[3] = {0x0f, 0x11, 0x15};
constexpr int maskableSide = 512;
// Launchers may crop a maskable icon to a circle of 80 % of its width; at 64 % the
// logo's shield and waves stay inside it.
constexpr int maskableLogoSide = 328;

bool writePNG(const std::filesystem::path& file, const qv::rgbaImage& image) {
  std::optional<std::vector<uint8_t>> png = qv::encodePNG(image);
  if (!png || !qv::tools::writeFile(file, *png)) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

// `logo` composited over an opaque square of the theme colour, centred.
qv::rgbaImage onTheme(const qv::rgbaImage& logo, int side) {
  qv::rgbaImage out(side, side);
  const int offset = (side - logo.width) / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* px = out.at(x, y);
      px[0] = themeRGB[0];
      px[1] = themeRGB[1];
      px[2] = themeRGB[2];
      px[3] = 255;
      const int lx = x - offset, ly = y - offset;
      if (lx < 0 || ly < 0 || lx >= logo.width || ly >= logo.height) continue;
      const uint8_t* src =
          logo.pix.data() +
          (static_cast<size_t>(ly) * static_cast<size_t>(logo.width) + static_cast<size_t>(lx)) * 4;
      for (int c = 0; c < 3; ++c) {
        px[c] = static_cast<uint8_t>((src[c] * src[3] + px[c] * (255 - src[3]) + 127) / 255);
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::optional<qv::rgbaImage> logo = qv::decodePNG(qv::embeddedLogoPNG());
  if (!logo) {
    std::fprintf(stderr, "the embedded logo is not a PNG\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const qv::rgbaImage large = qv::scaleDownByArea(logo->view(), 512, 512);
  const qv::rgbaImage small = qv::scaleDownByArea(logo->view(), 192, 192);
  const qv::rgbaImage inner = qv::scaleDownByArea(logo->view(), maskableLogoSide, maskableLogoSide);
  const bool ok = writePNG(dir / "icon-512.png", large) && writePNG(dir / "icon-192.png", small) &&
                  writePNG(dir / "maskable-512.png", onTheme(inner, maskableSide));
  return ok ? 0 : 1;
}
