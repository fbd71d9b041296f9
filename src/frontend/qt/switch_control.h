// An on/off switch. Not a button: a click on it counts as a click on its row for the
// panel's click rule. A click flips it and emits `clicked`. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include "frontend/qt/tagged_control.h"

namespace qv {

class switchControl : public QWidget, public taggedControl {
  Q_OBJECT
 public:
  explicit switchControl(int64_t tag, QWidget* parent = nullptr);

  int64_t tag() const override { return tag_; }
  bool isOn() const { return on_; }
  void setOn(bool on);
  // The colour of the track while on; invalid keeps the default look.
  QColor tint() const { return tint_; }
  void setTint(const QColor& tint);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int64_t tag_;
  bool on_ = false;
  bool pressed_ = false;
  QColor tint_;
};

}  // namespace qv
