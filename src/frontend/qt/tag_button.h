// The panel's button: a tag for the dispatcher, a look that comes from its layer style
// and its subviews, and optionally a title (the choice rows). Main thread.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include "frontend/qt/layer_style.h"
#include "frontend/qt/tagged_control.h"

namespace qv {

class tagButton : public QAbstractButton, public layered, public taggedControl {
  Q_OBJECT
 public:
  explicit tagButton(int64_t tag, QWidget* parent = nullptr);

  int64_t tag() const override { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }

  layerStyle layer() const override { return style_; }
  void setLayer(const layerStyle& style) override;

  // A transparent button draws nothing of its own: no title, only its layer.
  bool isTransparent() const { return transparent_; }
  void setTransparent(bool transparent);
  // The colour of the title.
  QColor tint() const { return tint_; }
  void setTint(const QColor& tint);
  Qt::Alignment titleAlignment() const { return alignment_; }
  void setTitleAlignment(Qt::Alignment alignment);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t tag_;
  layerStyle style_;
  bool transparent_ = true;
  QColor tint_;
  Qt::Alignment alignment_ = Qt::AlignHCenter;
};

}  // namespace qv
