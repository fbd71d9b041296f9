/*
 * Hover highlight for a choice row: entering sets the button colour as its background, and leaving
 * keeps that colour only for the selected choice, otherwise making it transparent.
 */
#include "frontend/qt/qvl_choice_button.h"

#include "frontend/qt/panel_style.h"

namespace qv {

QVLChoiceButton::QVLChoiceButton(int64_t tag, QWidget* parent) : tagButton(tag, parent) {}

void QVLChoiceButton::enterEvent(QEnterEvent* event) {
  tagButton::enterEvent(event);
  layerStyle style = layer();
  style.background = colour(buttonColour);
  setLayer(style);
}

void QVLChoiceButton::leaveEvent(QEvent* event) {
  tagButton::leaveEvent(event);
  layerStyle style = layer();
  // Each handler copies the current layer and changes only its background, so the radius and
  // border stay as they were.
  style.background = selectedChoice_ ? colour(buttonColour) : QColor(Qt::transparent);
  setLayer(style);
}

}  // namespace qv
