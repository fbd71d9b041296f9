/*
 * Paints a layerStyle: fill, then an optional border, both under a rotation about the bounds'
 * centre, with the painter's state restored afterwards.
 */
#include "frontend/qt/layer_style.h"

#include <QPainterPath>
#include <algorithm>

#include "frontend/qt/panel_style.h"

namespace qv {

void paintLayer(QPainter& painter, const QRectF& bounds, const layerStyle& style) {
  if (bounds.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (style.rotation != 0) {
    // Translate, rotate, translate back: the rectangle turns about its own centre, combined with
    // the painter's existing transform.
    QTransform t;
    t.translate(bounds.center().x(), bounds.center().y());
    t.rotateRadians(style.rotation);
    t.translate(-bounds.center().x(), -bounds.center().y());
    painter.setTransform(t, true);
  }
  // 40x20 bounds with radius 50 give radius 10, a capsule.
  const qreal radius = std::min(style.radius, std::min(bounds.width(), bounds.height()) / 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(style.background);
  painter.drawRoundedRect(bounds, radius, radius);
  if (style.border) {
    painter.setPen(QPen(colour(borderColour), 1.0));
    painter.setBrush(Qt::NoBrush);
    // A half-point inset keeps the 1-point stroke inside the bounds; the radius shrinks alike to
    // stay concentric.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = std::max<qreal>(0, radius - 0.5);
    painter.drawRoundedRect(inner, r, r);
  }
  painter.restore();
}

}  // namespace qv
