// QVLController: the single object behind the interface. It owns the status item, the
// panel and its views, and the open choice list; it renders panel updates and turns
// clicks into action codes. Created once by StartPopoverStatusItem; main thread only.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "frontend/qt/choice_lists.h"
#include "frontend/qt/image_view.h"
#include "frontend/qt/layer_view.h"
#include "frontend/qt/panel_rendering.h"
#include "frontend/qt/qvl_choice_button.h"
#include "frontend/qt/qvl_panel.h"
#include "frontend/qt/switch_control.h"
#include "frontend/qt/tag_button.h"
#include "frontend/qt/text_label.h"

namespace qv {

class QVLController : public QObject {
  Q_OBJECT
 public:
  // Receives the action code of every control; PopoverAction in the application.
  using actionSender = std::function<void(int32_t)>;

  explicit QVLController(actionSender send);
  QVLController();
  ~QVLController() override;
  QVLController(const QVLController&) = delete;
  QVLController& operator=(const QVLController&) = delete;

  // Creates the status item with the icon (the shield symbol when empty) and builds the
  // panel. Called once, before the event loop runs.
  void startWithIcon(const QByteArray& icon);

  // Opens the panel under the status item, or closes it with its choice list.
  void togglePanel();

  // The update operation: rewrites every text, colour, image and visibility from the
  // eleven values, in a fixed order.
  void updateSignedIn(bool signedIn, const std::optional<QString>& email, bool armed, bool alert,
                      const std::optional<QString>& sensitivity, bool autoArm,
                      const std::optional<QString>& delay, const std::optional<QString>& sound,
                      const std::optional<QString>& message, const std::optional<QString>& armCountdown,
                      const QByteArray& icon);
  void update(const panelUpdate& u);

  // The dispatcher of every panel button and the auto-arm switch.
  void action(QObject* sender);
  void showMenuForButton(tagButton* anchor, std::span<const choiceItem> items);
  bool isCurrentChoice(int32_t code, const QString& title) const;
  QVLChoiceButton* choiceButton(int32_t code, bool selected);
  // The action of every choice row: closes the list, then sends the row's code.
  void menuAction(QObject* sender);
  void closeChoicePanel();

  // The nearest button at or above `view` inside the panel; the switch is not a button.
  QAbstractButton* buttonAncestorOfView(QWidget* view) const;

  // Factories for the panel's views.
  tagButton* plainButton(int64_t tag);
  void round(QWidget* view, qreal radius, QRgb colour, bool border);
  layerView* iconCircle(const QString& symbol);
  void styleTextButton(tagButton* button, const QString& title, int size);
  tagButton* rowWithY(int y, const QString& icon, const QString& title, const QString& subtitle, int64_t tag,
                      textLabel** valueLabel, bool toggle);
  void buildPanel();

  // Members, for the bridge and for tests.
  QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
  // The status item's picture: the decoded icon at 18 × 18, or the shield symbol.
  QIcon statusItemImage() const { return statusItemImage_; }
  QVLPanel* panel() const { return panel_.get(); }
  QWidget* content() const { return content_; }
  layerView* pointer() const { return pointer_; }
  imageView* appIcon() const { return appIcon_; }
  textLabel* emailLabel() const { return emailLabel_; }
  layerView* statusDot() const { return statusDot_; }
  textLabel* statusLabel() const { return statusLabel_; }
  tagButton* signInButton() const { return signInButton_; }
  tagButton* primaryButton() const { return primaryButton_; }
  textLabel* primaryTitle() const { return primaryTitle_; }
  textLabel* primarySubtitle() const { return primarySubtitle_; }
  tagButton* sensitivityButton() const { return sensitivityButton_; }
  textLabel* sensitivityValue() const { return sensitivityValue_; }
  tagButton* autoArmButton() const { return autoArmButton_; }
  switchControl* autoArmSwitch() const { return autoArmSwitch_; }
  textLabel* autoArmSubtitle() const { return autoArmSubtitle_; }
  textLabel* autoArmValue() const { return autoArmValue_; }
  tagButton* delayButton() const { return delayButton_; }
  textLabel* delayValue() const { return delayValue_; }
  tagButton* soundButton() const { return soundButton_; }
  textLabel* soundValue() const { return soundValue_; }
  textLabel* messageLabel() const { return messageLabel_; }
  QVLPanel* choicePanel() const { return choicePanel_; }
  int64_t openChoiceTag() const { return openChoiceTag_; }
  bool signedIn() const { return signedIn_; }
  bool armed() const { return armed_; }
  bool clickMonitorsInstalled() const { return localClickMonitor_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setStatusItemImage(const QIcon& image);
  // The decoded tray icon on the status item (18 × 18) and in the header (24 × 24, in its
  // own colours). A null image empties both.
  void showIcon(const QImage& image);
  // The switch tint rule: our switch takes a tint colour, so it gets (0, 0.48, 1.0).
  void tintSwitch();
  // Where the panel hangs from: the status item on the screen, or the pointer when the
  // tray does not say where the item is.
  QRect statusItemAnchor() const;
  // Puts the pointer's centre `centreX` points from the panel's left edge, or hides it.
  void placePointer(int centreX, bool shown);
  void installClickMonitors();
  void applyLocalClickRule(QWindow* window, QPointF position);
  void hideForDeactivation();

  actionSender send_;
  std::unique_ptr<QSystemTrayIcon> statusItem_;
  QIcon statusItemImage_;
  std::unique_ptr<QVLPanel> panel_;
  QWidget* root_ = nullptr;
  layerView* pointer_ = nullptr;
  layerView* content_ = nullptr;
  imageView* appIcon_ = nullptr;
  textLabel* emailLabel_ = nullptr;
  layerView* statusDot_ = nullptr;
  textLabel* statusLabel_ = nullptr;
  tagButton* signInButton_ = nullptr;
  tagButton* primaryButton_ = nullptr;
  textLabel* primaryTitle_ = nullptr;
  textLabel* primarySubtitle_ = nullptr;
  tagButton* sensitivityButton_ = nullptr;
  textLabel* sensitivityValue_ = nullptr;
  tagButton* autoArmButton_ = nullptr;
  switchControl* autoArmSwitch_ = nullptr;
  textLabel* autoArmSubtitle_ = nullptr;
  textLabel* autoArmValue_ = nullptr;
  tagButton* delayButton_ = nullptr;
  textLabel* delayValue_ = nullptr;
  tagButton* soundButton_ = nullptr;
  textLabel* soundValue_ = nullptr;
  textLabel* messageLabel_ = nullptr;
  // Clicks in other applications need no monitor: the panel is a popup, which closes
  // on any click outside it. This one applies the local click rule to an open list.
  bool localClickMonitor_ = false;
  QPointer<QVLPanel> choicePanel_;
  int64_t openChoiceTag_ = 0;
  bool signedIn_ = false;
  bool armed_ = false;
};

}  // namespace qv
