// QVLPanel: the borderless panel and every choice list. The panel is a popup window:
// while it shows it holds the pointer, so a click anywhere else closes it, with or
// without a window manager and whether or not it was given focus; the click that
// closes it goes no further (on the tray item it would open the panel again). It takes
// the keyboard; Escape hides it. A choice list lies inside the panel's rectangle and is
// drawn in the panel's window, above its views, so the one popup covers both. Main
// thread.
#pragma once

#include <QPainterPath>
#include <QWidget>

namespace qv {

class QVLPanel : public QWidget {
  Q_OBJECT
 public:
  // Without a parent: the panel, a popup window. With a parent panel: a choice list
  // inside it, which never takes the keyboard.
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
