#include "ui/qt/panel_style.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace qv {

QFont systemFont(int size, fontWeight weight) {
  static const QString lookAlike = QStringLiteral("Inter");
  static const bool haveLookAlike = QFontDatabase::families().contains(lookAlike);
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
