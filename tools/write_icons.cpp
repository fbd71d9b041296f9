// Writes the armed and disarmed tray icons, exactly as the application builds them, to
// OUTDIR/quivvel-armed.png and OUTDIR/quivvel-disarmed.png, for people to look at.
//
// Usage: quivvel-icons OUTDIR
#include <cstdio>
#include <string>
#include <vector>

#include "tray/tray_icon.h"
#include "write_file.h"

using qv::tools::writeFile;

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
