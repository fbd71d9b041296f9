// The dispatcher of the panel's controls and the choice lists it opens.
#include <QPainterPath>

#include "frontend/qt/panel_style.h"
#include "frontend/qt/qvl_controller.h"

namespace qv {

// Dispatches a click by the outcome its control's tag maps to, given the signed-in state kept by
// update. Senders that are not tagged controls are ignored.
void QVLController::action(QObject* sender) {
  const auto* control = dynamic_cast<taggedControl*>(sender);
  if (!control) return;
  const controlOutcome outcome = outcomeForTag(control->tag(), signedIn_);
  switch (outcome.what) {
    case controlOutcome::kind::closeList:
      closeChoicePanel();
      break;
    case controlOutcome::kind::openList:
      // The list needs a button to anchor to, so an openList outcome from a control that is not a
      // tagButton, such as the switch, opens nothing.
      if (auto* anchor = qobject_cast<tagButton*>(sender)) {
        showMenuForButton(anchor, choiceItemsFor(control->tag()));
      }
      break;
    case controlOutcome::kind::send:
      // An open list stays open.
      send_(outcome.code);
      break;
  }
}

// Toggles the list for a button. Otherwise it builds a new list inside the panel with one row slot
// per item, then positions it against the anchor.
void QVLController::showMenuForButton(tagButton* anchor, std::span<const choiceItem> items) {
  // A second click on the same control closes its list.
  if (const QVLPanel* open = choicePanel_; open && open->isVisible() && openChoiceTag_ == anchor->tag()) {
    closeChoicePanel();
    return;
  }
  // Any other list goes first, so at most one list exists and openChoiceTag_ always names the one
  // that is open.
  closeChoicePanel();
  openChoiceTag_ = anchor->tag();

  const QSize size = choiceListSize(anchor->tag(), items.size());
  const int w = size.width();
  // Giving it the panel as parent makes the list a child of the panel's window rather than a
  // second popup, and one that takes no focus.
  auto* list = new QVLPanel(size, panel_.get());
  list->setWindowTitle(QStringLiteral("Quivvel list"));
  choicePanel_ = list;

  auto* view = new layerView(list);
  view->setGeometry(0, 0, size.width(), size.height());
  round(view, 12, whiteColour, true);
  QPainterPath shape;
  // The mask uses the same radius of 12 as the view's rounding, so the clipped corners and the
  // drawn corners agree.
  shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 12, 12);
  list->setShape(shape, colour(whiteColour));

  for (size_t i = 0; i < items.size(); ++i) {
    const choiceItem& item = items[i];
    // Separators take a full slot: item 2 starts at 2 × choiceRowHeight whatever kind items 0 and
    // 1 are.
    const int top = choiceRowHeight * static_cast<int>(i);
    // A negative code marks a separator, a 1-pixel line inset 10 on each side, with no row to
    // click.
    if (item.code < 0) {
      auto* separator = new layerView(view);
      separator->setGeometry(10, top + 17, w - 20, 1);
      round(separator, 0, borderColour, false);
      continue;
    }
    const QString title = QString::fromUtf8(item.title);
    const bool current = isCurrentChoice(item.code, title);
    QVLChoiceButton* row = choiceButton(item.code, current);
    layerStyle style = row->layer();
    style.radius = 8;
    row->setLayer(style);
    row->setParent(view);
    // Rows are inset 4 on each side of the list and 4 from the top of their slot.
    row->setGeometry(4, top + 4, w - 8, choiceRowHeight);
    styleTextButton(row, title, 12);
    if (current) {
      auto* check = new imageView(row);
      check->setSymbol(QStringLiteral("checkmark"), 10);
      check->setTint(colour(accentColour));
      // The check is placed in row coordinates. The row is w - 8 wide, so the check's right edge
      // at w - 16 leaves 8 pixels to the row's edge.
      check->setGeometry(w - 26, 9, 10, 10);
    }
  }

  const QRect anchorOnScreen(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  const QRect panelOnScreen(panel_->mapToGlobal(QPoint(0, 0)), panel_->size());
  // choiceListOrigin works in screen coordinates, and the list is a child, so the result is mapped
  // back into the panel's coordinates.
  list->move(panel_->mapFromGlobal(choiceListOrigin(anchor->tag(), anchorOnScreen, panelOnScreen, size)));
  list->show();
  list->raise();
}

bool QVLController::isCurrentChoice(int32_t code, const QString& title) const {
  // A choice counts as current by comparison with the texts the three value labels show now.
  return qv::isCurrentChoice(code, title,
                             {sensitivityValue_->text(), delayValue_->text(), soundValue_->text()});
}

// The button is made without a parent; the caller reparents it into the list. Its click reaches
// menuAction with the button as sender.
QVLChoiceButton* QVLController::choiceButton(int32_t code, bool selected) {
  auto* button = new QVLChoiceButton(code);
  button->setTransparent(false);
  button->setLayer({.radius = 8, .background = selected ? colour(buttonColour) : QColor(Qt::transparent)});
  button->setSelectedChoice(selected);
  connect(button, &QAbstractButton::clicked, this, [this, button] { menuAction(button); });
  return button;
}

// The list closes before the code is sent. A tag of 0 sends nothing, and the 64-bit tag is
// narrowed to the 32-bit code send_ takes.
void QVLController::menuAction(QObject* sender) {
  const auto* row = dynamic_cast<taggedControl*>(sender);
  if (!row) return;
  const int64_t code = row->tag();
  closeChoicePanel();
  if (code != 0) send_(static_cast<int32_t>(code));
}

void QVLController::closeChoicePanel() {
  // The pointer is cleared before hide, so a call that re-enters from the hide finds no list to
  // close.
  if (QVLPanel* list = choicePanel_) {
    choicePanel_ = nullptr;
    list->hide();
    // The list may be closing from inside one of its rows' click.
    list->deleteLater();
  }
  // The tag is reset even with no list open, so the next click on any control opens its list
  // rather than toggling.
  openChoiceTag_ = 0;
}

}  // namespace qv
