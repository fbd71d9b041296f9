/*
 * Each tagButton setter stores its value and schedules a repaint. Painting draws the layer style
 * first, then the title, but only for buttons that are not transparent and have text.
 */
#include "frontend/qt/tag_button.h"

#include <QPainter>

namespace qv {

namespace {
// Space between a left- or right-aligned title and the button's edge.
constexpr int titleInset = 8;
}  // namespace

tagButton::tagButton(int64_t tag, QWidget* parent) : QAbstractButton(parent), tag_(tag) {
  setFocusPolicy(Qt::NoFocus);
}

void tagButton::setLayer(const layerStyle& style) {
  style_ = style;
  update();
}

void tagButton::setTransparent(bool transparent) {
  transparent_ = transparent;
  update();
}

void tagButton::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void tagButton::setTitleAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void tagButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  paintLayer(painter, rect(), style_);
  // New buttons start transparent, so a title shows only after setTransparent(false).
  if (transparent_ || text().isEmpty()) return;
  painter.setFont(font());
  painter.setPen(tint_.isValid() ? tint_ : palette().color(QPalette::ButtonText));
  const QRect area = rect().adjusted(titleInset, 0, -titleInset, 0);
  // The title is inset 8 on each side and cut at the right with an ellipsis. An 80-wide button
  // leaves 64 pixels for it.
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  painter.drawText(area, static_cast<int>(alignment_ | Qt::AlignVCenter), shown);
}

}  // namespace qv
