/*
 * The panel window and its choice lists. The parent decides the kind: a frameless popup that takes
 * strong focus, or a child that never takes focus. Escape hides it, and only hides made by the
 * program emit hidden.
 */
#include "frontend/qt/qvl_panel.h"

#include <QKeyEvent>
#include <QPalette>
#include <QRegion>

namespace qv {

QVLPanel::QVLPanel(QSize contentSize, QVLPanel* parent) : QWidget(parent) {
  if (!parent) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_NoMouseReplay);
  }
  setFocusPolicy(parent ? Qt::NoFocus : Qt::StrongFocus);
  setFixedSize(contentSize);
}

void QVLPanel::setShape(const QPainterPath& shape, const QColor& edge) {
  // The mask is the path's polygon approximation, rounded to whole pixels.
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
  QPalette p = palette();
  p.setColor(QPalette::Window, edge);
  setPalette(p);
  setAutoFillBackground(true);
}

void QVLPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QVLPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) emit hidden();
}

}  // namespace qv
