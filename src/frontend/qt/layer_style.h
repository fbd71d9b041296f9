// The look a view's backing layer gives it: a rounded, filled rectangle with an optional
// 1-point border, optionally rotated about its centre. Main thread.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace qv {

struct layerStyle {
  qreal radius = 0;
  QColor background = Qt::transparent;
  bool border = false;
  qreal rotation = 0;  // radians, about the centre
};

// A view whose look is a layerStyle; `round` and the choice rows' hover set it.
class layered {
 public:
  virtual ~layered() = default;
  virtual layerStyle layer() const = 0;
  virtual void setLayer(const layerStyle& style) = 0;
};

// Paints `style` over `bounds`. A radius larger than half the shorter side gives a
// circle or capsule. The border lies inside the bounds.
void paintLayer(QPainter& painter, const QRectF& bounds, const layerStyle& style);

}  // namespace qv
