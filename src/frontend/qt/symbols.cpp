/*
 * Builds each named symbol as one filled path in a 100 × 100 box, from unions of stroked outlines
 * and filled shapes. It then scales that path into a square of side min(point size, box width, box
 * height), centred in the box. drawSymbol paints with a saved and restored painter state.
 * symbolPixmap paints into a transparent pixmap at a device pixel ratio. Unknown names give an
 * empty path, which draws nothing.
 */
#include "frontend/qt/symbols.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>

namespace qv {

namespace {

// Every symbol is drawn in a 100 × 100 box; strokes are turned into outlines so that a
// symbol is one filled path.
constexpr qreal strokeWidth = 9.0;

// Turns a line into the filled outline of a stroke width wide, with round ends and corners.
QPainterPath stroked(const QPainterPath& path, qreal width = strokeWidth) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

QPainterPath circle(qreal cx, qreal cy, qreal r) {
  QPainterPath p;
  p.addEllipse(QPointF(cx, cy), r, r);
  return p;
}

QPainterPath shieldOutline() {
  QPainterPath p;
  p.moveTo(50, 6);
  p.cubicTo(62, 13, 75, 16, 88, 17);
  p.lineTo(88, 45);
  p.cubicTo(88, 70, 72, 86, 50, 95);
  p.cubicTo(28, 86, 12, 70, 12, 45);
  p.lineTo(12, 17);
  p.cubicTo(25, 16, 38, 13, 50, 6);
  p.closeSubpath();
  return p;
}

QPainterPath shieldLeftHalfFilled() {
  QPainterPath leftHalf;
  leftHalf.addRect(0, 0, 50, 100);
  QPainterPath p = stroked(shieldOutline());
  // A stroked outline plus the interior left of x = 50, giving a half-filled shield.
  return p.united(shieldOutline().intersected(leftHalf));
}

QPainterPath lockFill() {
  QPainterPath shackle;
  shackle.moveTo(31, 46);
  shackle.lineTo(31, 29);
  // The arc runs clockwise from the left of its 38-wide circle over the top to the right. The
  // shackle's legs end at y 46, inside the body that starts at y 42, so the union is one shape.
  shackle.arcTo(QRectF(31, 10, 38, 38), 180, -180);
  shackle.lineTo(69, 46);
  QPainterPath body;
  body.addRoundedRect(QRectF(18, 42, 64, 52), 9, 9);
  return stroked(shackle, 10).united(body);
}

QPainterPath target() {
  QPainterPath p = stroked(circle(50, 50, 42));
  p = p.united(stroked(circle(50, 50, 24)));
  // Two rings and a solid centre dot of radius 8.
  return p.united(circle(50, 50, 8));
}

QPainterPath clock() {
  QPainterPath hands;
  hands.moveTo(50, 24);
  hands.lineTo(50, 50);
  hands.lineTo(67, 61);
  // The hands run from 12 o'clock to the centre, then down to the right.
  return stroked(circle(50, 50, 42)).united(stroked(hands));
}

QPainterPath bellFill() {
  QPainterPath bell;
  bell.moveTo(50, 10);
  bell.cubicTo(31, 10, 22, 27, 22, 44);
  bell.lineTo(22, 62);
  bell.lineTo(12, 74);
  bell.quadTo(10, 78, 15, 78);
  bell.lineTo(85, 78);
  bell.quadTo(90, 78, 88, 74);
  bell.lineTo(78, 62);
  bell.lineTo(78, 44);
  bell.cubicTo(78, 27, 69, 10, 50, 10);
  bell.closeSubpath();
  QPainterPath clapper;
  clapper.addEllipse(QPointF(50, 86), 11, 8);
  // The bell body, a clapper ellipse below it, and a small knob on top at y 8.
  return bell.united(clapper).united(circle(50, 8, 5));
}

QPainterPath gearshape() {
  QPainterPath gear = circle(50, 50, 35);
  constexpr int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    QPainterPath tooth;
    // Each tooth spans 27 to 47 units from the centre, so it overlaps the radius-35 disc and
    // merges with it.
    tooth.addRoundedRect(QRectF(-7.5, -47, 15, 20), 3, 3);
    QTransform t;
    t.translate(50, 50);
    t.rotate(360.0 / teeth * i);
    gear = gear.united(t.map(tooth));
  }
  // The merged gear is stroked, so it draws as an outline, with a ring of radius 14 as the hub.
  return stroked(gear, 7.5).united(stroked(circle(50, 50, 14), 7.5));
}

QPainterPath chevronDown() {
  QPainterPath p;
  p.moveTo(16, 32);
  p.lineTo(50, 66);
  p.lineTo(84, 32);
  return stroked(p, 13);
}

QPainterPath checkmark() {
  QPainterPath p;
  p.moveTo(14, 54);
  p.lineTo(40, 80);
  p.lineTo(88, 22);
  return stroked(p, 13);
}

QPainterPath symbolPath(const QString& name) {
  if (name == QLatin1String("shield.lefthalf.filled")) return shieldLeftHalfFilled();
  if (name == QLatin1String("lock.fill")) return lockFill();
  if (name == QLatin1String("target")) return target();
  if (name == QLatin1String("clock")) return clock();
  if (name == QLatin1String("bell.fill")) return bellFill();
  if (name == QLatin1String("gearshape")) return gearshape();
  if (name == QLatin1String("chevron.down")) return chevronDown();
  if (name == QLatin1String("checkmark")) return checkmark();
  // An empty path is the not-found result that hasSymbol and drawSymbol test.
  return {};
}

}  // namespace

// Builds the whole path on each call just to test that it is not empty.
bool hasSymbol(const QString& name) { return !symbolPath(name).isEmpty(); }

void drawSymbol(QPainter& painter, const QString& name, qreal pointSize, const QRectF& box,
                const QColor& tint) {
  const QPainterPath path = symbolPath(name);
  if (path.isEmpty() || pointSize <= 0 || box.isEmpty()) return;
  // With point size 24 and a 30 × 20 box, side is 20 and the scale is 0.2, drawn from (5, 0).
  const qreal side = std::min({pointSize, box.width(), box.height()});
  QTransform t;
  t.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  t.scale(side / 100.0, side / 100.0);
  // The painter's pen, brush and render hints are restored, so the caller's settings survive.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint);
  painter.drawPath(t.map(path));
  painter.restore();
}

QPixmap symbolPixmap(const QString& name, qreal pointSize, QSize size, const QColor& tint,
                     qreal devicePixelRatio) {
  // The pixmap holds size × ratio device pixels, for example 32 × 32 for 16 × 16 at 2. Drawing
  // stays in logical pixels.
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  drawSymbol(painter, name, pointSize, QRectF(QPointF(0, 0), QSizeF(size)), tint);
  return pixmap;
}

}  // namespace qv
