// Runs the front end's tests inside one QApplication on the offscreen platform unless
// another platform is chosen, on a desktop whose only fonts are Debian's default ones:
// the panel must look the same without Inter installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("FONTCONFIG_FILE", QUIVVEL_TEST_FONTCONFIG, 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
