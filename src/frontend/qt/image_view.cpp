/*
 * Paints either a tinted symbol or a scaled picture; each setter switches the mode, clears the
 * other mode's data and schedules a repaint.
 */
#include "frontend/qt/image_view.h"

#include <QPainter>
#include <algorithm>

#include "frontend/qt/symbols.h"

namespace qv {

imageView::imageView(QWidget* parent) : QWidget(parent) {}

void imageView::setSymbol(const QString& name, qreal pointSize) {
  symbol_ = name;
  pointSize_ = pointSize;
  showsImage_ = false;
  // Releases the picture held for image mode.
  image_ = QImage();
  update();
}

void imageView::setImage(const QImage& image, QSizeF displaySize) {
  symbol_.clear();
  showsImage_ = true;
  image_ = image;
  displaySize_ = displaySize;
  update();
}

void imageView::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void imageView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF box = rect();
  if (!showsImage_) {
    // Without a valid tint, symbols take the palette's text colour.
    drawSymbol(painter, symbol_, pointSize_, box, tint_.isValid() ? tint_ : palette().color(QPalette::Text));
    return;
  }
  // A zero display size would divide by zero in the scale below, so nothing is drawn.
  if (image_.isNull() || displaySize_.isEmpty()) return;
  // The scale is capped at 1, so a picture shrinks to fit but never grows: 200x100 in a 100x100
  // box gives 0.5, drawn 100x50.
  const qreal scale =
      std::min({1.0, box.width() / displaySize_.width(), box.height() / displaySize_.height()});
  QRectF target(QPointF(0, 0), displaySize_ * scale);
  target.moveCenter(box.center());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image_);
}

}  // namespace qv
