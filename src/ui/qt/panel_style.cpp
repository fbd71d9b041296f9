#include "ui/qt/panel_style.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace qv {

QFont systemFont(int size, fontWeight weight) {
  static const QString family = [] {
    const QString lookAlike = QStringLiteral("Inter");
    return QFontDatabase::families().contains(lookAlike) ? lookAlike : QGuiApplication::font().family();
  }();
  QFont font(family);
  font.setPixelSize(size);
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
