// Our own drawings of the symbols the panel shows ("shield.lefthalf.filled", "lock.fill",
// "target", "clock", "bell.fill", "gearshape", "chevron.down", "checkmark"), drawn as
// filled paths at a point size in one tint colour. Main thread (they paint with QPainter).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QString>

namespace qv {

bool hasSymbol(const QString& name);

// Draws the symbol `pointSize` points tall, centred in `box` and scaled down to fit it
// when larger, like an image view does. Unknown names draw nothing.
void drawSymbol(QPainter& painter, const QString& name, qreal pointSize, const QRectF& box,
                const QColor& tint);

// The symbol drawn into a transparent pixmap of `size` logical pixels.
QPixmap symbolPixmap(const QString& name, qreal pointSize, QSize size, const QColor& tint,
                     qreal devicePixelRatio = 1.0);

}  // namespace qv
