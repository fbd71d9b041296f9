// An image view that shows either one of our symbols or a decoded picture at a display
// size, centred and scaled down to fit. The tint colours symbols only. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace qv {

class imageView : public QWidget {
  Q_OBJECT
 public:
  explicit imageView(QWidget* parent = nullptr);

  void setSymbol(const QString& name, qreal pointSize);
  // Shows the picture at `displaySize`; a null picture shows nothing.
  void setImage(const QImage& image, QSizeF displaySize);
  // An invalid colour clears the tint.
  void setTint(const QColor& tint);

  QString symbolName() const { return symbol_; }
  bool showsImage() const { return showsImage_; }
  QImage image() const { return image_; }
  QSizeF displaySize() const { return displaySize_; }
  QColor tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  qreal pointSize_ = 0;
  bool showsImage_ = false;
  QImage image_;
  QSizeF displaySize_;
  QColor tint_;
};

}  // namespace qv
