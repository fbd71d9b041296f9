// A plain view drawn entirely by its layer style: the card, icon circles, dividers, the
// status dot and the pointer. Main thread.
#pragma once

#include <QWidget>

#include "frontend/qt/layer_style.h"

namespace qv {

class layerView : public QWidget, public layered {
  Q_OBJECT
 public:
  explicit layerView(QWidget* parent = nullptr);

  layerStyle layer() const override { return style_; }
  void setLayer(const layerStyle& style) override;
  // The size of the drawn rectangle when it is smaller than the view, as for a rotated
  // square whose view is its bounding box; empty means the whole view.
  void setShapeSize(QSizeF size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  layerStyle style_;
  QSizeF shapeSize_;
};

}  // namespace qv
