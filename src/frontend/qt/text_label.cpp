#include "frontend/qt/text_label.h"

#include <QPainter>

namespace qv {

textLabel::textLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

void textLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void textLabel::setTextColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void textLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QString textLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

void textLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(colour_);
  // Single line from the top, as a label draws in a frame taller than its line.
  painter.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignTop | Qt::TextSingleLine), shownText());
}

}  // namespace qv
