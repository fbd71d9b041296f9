// Draws the application's icons for the hicolor icon theme from the embedded logo:
// OUTDIR/<size>x<size>/apps/NAME.png for every size a desktop asks for, 16 to 512 pixels.
// Run at build time; the package installs the folder as /usr/share/icons/hicolor.
//
// Usage: quivvel-app-icons OUTDIR NAME
#include <cstdio>
#include <filesystem>
#include <string>

#include "tray/area_scale.h"
#include "tray/embedded_logo.h"
#include "tray/png_codec.h"
#include "write_file.h"

namespace {

constexpr int iconSizes[] = {512, 256, 128, 64, 48, 32, 24, 22, 16};

}  // namespace

using qv::tools::writeFile;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR NAME\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string name = argv[2];
  std::optional<qv::rgbaImage> logo = qv::decodePNG(qv::embeddedLogoPNG());
  if (!logo) {
    std::fprintf(stderr, "the embedded logo is not a PNG\n");
    return 1;
  }
  // The large sizes from the logo itself; the small ones from the 512 one, which keeps
  // every step an average over whole logo pixels and the tool quick.
  const qv::rgbaImage largest = qv::scaleDownByArea(logo->view(), iconSizes[0], iconSizes[0]);
  for (int side : iconSizes) {
    const qv::rgbaImage icon =
        side == iconSizes[0] ? largest : qv::scaleDownByArea(largest.view(), side, side);
    std::optional<std::vector<uint8_t>> png = qv::encodePNG(icon);
    const std::filesystem::path folder = dir / (std::to_string(side) + "x" + std::to_string(side)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!png || ec || !writeFile(folder / (name + ".png"), *png)) {
      std::fprintf(stderr, "cannot write the %d px icon in %s\n", side, folder.c_str());
      return 1;
    }
  }
  return 0;
}
