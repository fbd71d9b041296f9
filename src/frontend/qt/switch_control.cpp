/*
 * Paints a rounded switch track and knob, and flips on a left click released inside it. setOn
 * repaints only on a real change, and clicked follows the flip.
 */
#include "frontend/qt/switch_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "frontend/qt/panel_style.h"

namespace qv {

namespace {
// The track of a regular switch; the view around it may be larger.
constexpr qreal trackWidth = 40;
constexpr qreal trackHeight = 24;
constexpr QRgb offTrack = 0xE2E3E6;
constexpr QRgb defaultOnTrack = 0x34C759;
}  // namespace

switchControl::switchControl(int64_t tag, QWidget* parent) : QWidget(parent), tag_(tag) {
  setFocusPolicy(Qt::NoFocus);
}

void switchControl::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void switchControl::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void switchControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal w = std::min<qreal>(trackWidth, width());
  const qreal h = std::min<qreal>(trackHeight, height());
  QRectF track(0, 0, w, h);
  // The track is capped at 40 × 24 and centred. In a 60 × 30 view it spans x 10 to 50, y 3 to 27.
  track.moveCenter(QRectF(rect()).center());
  const QColor onColour = tint_.isValid() ? tint_ : colour(defaultOnTrack);
  // Only the off state has a 1-pixel border; the half-pixel inset below keeps that pen on whole
  // pixels.
  painter.setPen(on_ ? Qt::NoPen : QPen(colour(borderColour), 1.0));
  painter.setBrush(on_ ? onColour : colour(offTrack));
  painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), h / 2, h / 2);

  const qreal knob = h - 4;
  // The knob is h - 4 with a 2-pixel margin. For the 40 × 24 track at x 10, it is 20 wide, sitting
  // at x 28 when on and x 12 when off.
  const qreal x = on_ ? track.right() - 2 - knob : track.left() + 2;
  const QRectF knobRect(x, track.top() + 2, knob, knob);
  painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
  painter.setBrush(Qt::white);
  painter.drawEllipse(knobRect);
}

void switchControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  event->accept();
}

void switchControl::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = false;
  event->accept();
  // A release outside the switch cancels the click; pressed_ is still cleared.
  if (!rect().contains(event->position().toPoint())) return;
  // The state flips before clicked is emitted, so listeners read the new state.
  setOn(!on_);
  emit clicked();
}

}  // namespace qv
