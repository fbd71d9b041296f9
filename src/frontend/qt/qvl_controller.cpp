#include "frontend/qt/qvl_controller.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "app/actions.h"
#include "frontend/qt/panel_placement.h"
#include "frontend/qt/panel_style.h"
#include "frontend/qt/symbols.h"

namespace qv {

namespace {
constexpr int statusItemSide = 18;

qreal screenPixelRatio() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

// The status item's picture at 18 × 18 points in its own colours; empty for no image.
QIcon statusItemIconFrom(const QImage& image) {
  if (image.isNull()) return {};
  const qreal ratio = screenPixelRatio();
  const QSize pixels = QSize(statusItemSide, statusItemSide) * ratio;
  QPixmap pixmap = QPixmap::fromImage(image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  return QIcon(pixmap);
}
}  // namespace

QVLController::QVLController(actionSender send) : send_(std::move(send)) {}

QVLController::QVLController() : QVLController([](int32_t code) { PopoverAction(code); }) {}

QVLController::~QVLController() {
  if (localClickMonitor_) qApp->removeEventFilter(this);
  closeChoicePanel();
  // The panel's signals reach this controller: end it while every member is still here.
  panel_.reset();
  statusItem_.reset();
}

void QVLController::startWithIcon(const QByteArray& icon) {
  // No Dock icon or menu bar to give up here: the panel and lists are tool windows,
  // which stay out of task bars and window switchers.
  statusItem_ = std::make_unique<QSystemTrayIcon>();
  statusItem_->setToolTip(QStringLiteral("Quivvel"));
  connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger) togglePanel();
          });
  if (icon.isEmpty()) {
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    setStatusItemImage(QIcon(symbolPixmap(QStringLiteral("shield.lefthalf.filled"), statusItemSide,
                                          QSize(statusItemSide, statusItemSide), ink, screenPixelRatio())));
  }
  buildPanel();
  if (!icon.isEmpty()) showIcon(QImage::fromData(icon));
  statusItem_->show();
}

void QVLController::showIcon(const QImage& image) {
  setStatusItemImage(statusItemIconFrom(image));
  appIcon_->setImage(image, QSizeF(24, 24));
  appIcon_->setTint(QColor());
}

void QVLController::tintSwitch() { autoArmSwitch_->setTint(QColor::fromRgbF(0.0f, 0.48f, 1.0f, 1.0f)); }

void QVLController::setStatusItemImage(const QIcon& image) {
  statusItemImage_ = image;
  if (statusItem_) statusItem_->setIcon(image);
}

QRect QVLController::statusItemAnchor() const {
  const QRect item = statusItem_ ? statusItem_->geometry() : QRect();
  if (!item.isEmpty()) return item;
  return {QCursor::pos(), QSize(0, 0)};
}

void QVLController::togglePanel() {
  if (panel_->isVisible()) {
    closeChoicePanel();
    panel_->hide();
    return;
  }
  const QRect anchor = statusItemAnchor();
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const panelPlacement placement = placePanel(anchor, panel_->size(), screen ? screen->geometry() : QRect());
  placePointer(placement.pointerCentre, placement.pointerShown);
  panel_->move(placement.origin);
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
  installClickMonitors();
}

void QVLController::installClickMonitors() {
  if (localClickMonitor_) return;
  qApp->installEventFilter(this);
  localClickMonitor_ = true;
}

void QVLController::hideForDeactivation() {
  if (!panel_ || !panel_->isVisible()) return;
  closeChoicePanel();
  panel_->hide();
}

bool QVLController::eventFilter(QObject* watched, QEvent* event) {
  // Every click reaches its window first; the click itself always goes on to its target.
  if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
    const auto* click = static_cast<QMouseEvent*>(event);
    if (click->button() == Qt::LeftButton || click->button() == Qt::RightButton) {
      applyLocalClickRule(static_cast<QWindow*>(watched), click->position());
    }
  }
  return QObject::eventFilter(watched, event);
}

void QVLController::applyLocalClickRule(QWindow* window, QPointF position) {
  // One read of the guarded pointer: its null check then covers every use below.
  QVLPanel* list = choicePanel_;
  if (!list || !list->isVisible()) return;
  QWindow* panelWindow = panel_ ? panel_->windowHandle() : nullptr;
  if (window != panelWindow) {
    closeChoicePanel();
    return;
  }
  // The list is drawn in the panel's window: a click on it is the list's own.
  const QPoint inPanel = position.toPoint();
  if (list->geometry().contains(inPanel)) return;
  const QPoint inRoot = root_->mapFrom(panel_.get(), inPanel);
  QAbstractButton* button = buttonAncestorOfView(root_->childAt(inRoot));
  const auto* tagged = dynamic_cast<taggedControl*>(button);
  if (!tagged || tagged->tag() == 0) closeChoicePanel();
}

QAbstractButton* QVLController::buttonAncestorOfView(QWidget* view) const {
  for (QWidget* v = view; v && v != root_ && !v->isWindow(); v = v->parentWidget()) {
    if (auto* button = qobject_cast<QAbstractButton*>(v)) return button;
  }
  return nullptr;
}

}  // namespace qv
