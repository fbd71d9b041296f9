// A non-editable single-line label that cuts its text at the end with an ellipsis when
// the text is longer than the label. Main thread.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace qv {

class textLabel : public QWidget {
  Q_OBJECT
 public:
  explicit textLabel(const QString& text, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QColor textColour() const { return colour_; }
  void setTextColour(const QColor& colour);
  Qt::Alignment alignment() const { return alignment_; }
  void setAlignment(Qt::Alignment alignment);
  // The text as drawn in the label's width: cut with an ellipsis when it does not fit.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor colour_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace qv
