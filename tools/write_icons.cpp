// Writes the armed and disarmed tray icons, exactly as the application builds them, to
// OUTDIR/quivvel-armed.png and OUTDIR/quivvel-disarmed.png, for people to look at.
//
// Usage: quivvel-icons OUTDIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ui/tray_icon.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  for (bool armed : {true, false}) {
    std::string path = dir + (armed ? "/quivvel-armed.png" : "/quivvel-disarmed.png");
    if (!writeFile(path, qv::getTrayIcon(armed))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
