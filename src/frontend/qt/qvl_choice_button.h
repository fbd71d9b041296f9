// QVLChoiceButton: one row of a choice list. Highlighted while the pointer is over it,
// and kept highlighted when it shows the current value (`selectedChoice`). Main thread.
#pragma once

#include "frontend/qt/tag_button.h"

namespace qv {

class QVLChoiceButton : public tagButton {
  Q_OBJECT
 public:
  explicit QVLChoiceButton(int64_t tag, QWidget* parent = nullptr);

  bool selectedChoice() const { return selectedChoice_; }
  void setSelectedChoice(bool selected) { selectedChoice_ = selected; }

 protected:
  // Enter and leave events arrive whether or not the application is active, like an
  // always-active tracking area over the button's visible rectangle.
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool selectedChoice_ = false;
};

}  // namespace qv
