// QVLPanel: the borderless window of the panel and of every choice list. It can take
// the keyboard; Escape hides it. Main thread.
#pragma once

#include <QPainterPath>
#include <QWidget>

namespace qv {

class QVLPanel : public QWidget {
  Q_OBJECT
 public:
  // A panel without a parent floats above other windows and takes the keyboard when
  // shown. With a parent panel it is a choice list: it stays above its parent, moves
  // with it and never takes the keyboard.
  explicit QVLPanel(QSize contentSize, QVLPanel* parent = nullptr);

  // Limits the window to `shape`, outside of which it is clear. Its views draw everything
  // visible; `edge` (the colour the views show along the shape's rim) fills the window
  // under them, so the rim looks the same whether or not the display blends windows.
  void setShape(const QPainterPath& shape, const QColor& edge);

 signals:
  void hidden();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};

}  // namespace qv
