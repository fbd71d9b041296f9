#include "frontend/qt/panel_style.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace qv {

namespace {

constexpr const char* embeddedFaces[] = {":/fonts/Inter-Regular.otf", ":/fonts/Inter-Medium.otf",
                                         ":/fonts/Inter-SemiBold.otf", ":/fonts/Inter-Bold.otf"};

QString loadEmbeddedFonts() {
  QString family;
  for (const char* face : embeddedFaces) {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(face));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) return {};
    family = families.front();
  }
  return family;
}

}  // namespace

QString embeddedFontFamily() {
  static const QString family = loadEmbeddedFonts();
  return family;
}

QFont systemFont(int size, fontWeight weight) {
  const QString lookAlike = embeddedFontFamily();
  const bool haveLookAlike = !lookAlike.isEmpty();
  QFont font(haveLookAlike ? lookAlike : QGuiApplication::font().family());
  font.setPixelSize(size);
  // Inter sets about 3% wider than the font the label widths were made for; without this
  // a short status such as "Arming 5s" would already be cut.
  if (haveLookAlike) font.setLetterSpacing(QFont::PercentageSpacing, 97);
  switch (weight) {
    case fontWeight::regular:
      font.setWeight(QFont::Normal);
      break;
    case fontWeight::medium:
      font.setWeight(QFont::Medium);
      break;
    case fontWeight::semibold:
      font.setWeight(QFont::DemiBold);
      break;
    case fontWeight::bold:
      font.setWeight(QFont::Bold);
      break;
  }
  return font;
}

}  // namespace qv
