/*
 * Draws its layer style over the whole widget, or over a shape-sized rectangle centred in it; each
 * setter repaints.
 */
#include "frontend/qt/layer_view.h"

#include <QPainter>

namespace qv {

layerView::layerView(QWidget* parent) : QWidget(parent) {}

void layerView::setLayer(const layerStyle& style) {
  style_ = style;
  update();
}

void layerView::setShapeSize(QSizeF size) {
  shapeSize_ = size;
  update();
}

void layerView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QRectF bounds = rect();
  if (!shapeSize_.isEmpty()) {
    // A 10x10 shape in a 14x14 view is drawn from (2,2).
    bounds = QRectF(QPointF(0, 0), shapeSize_);
    bounds.moveCenter(QRectF(rect()).center());
  }
  paintLayer(painter, bounds, style_);
}

}  // namespace qv
