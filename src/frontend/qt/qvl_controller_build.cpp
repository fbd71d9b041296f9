// buildPanel and the factories of the panel's views. Every view gets a fixed place and
// size in its parent: (x, y) w × h in points, y measured down from the parent's top.
#include <quivvel/build_settings.h>

#include <QGuiApplication>
#include <QPainterPath>
#include <cmath>

#include "app/machine_texts.h"
#include "app/panel_labels.h"
#include "frontend/qt/panel_style.h"
#include "frontend/qt/qvl_controller.h"

namespace qv {

namespace {

// Reparents before setting the geometry, so the rectangle is in the parent's coordinates; the
// parent widget then owns the view and deletes it along with itself.
void place(QWidget* view, QWidget* parent, int x, int y, int w, int h) {
  view->setParent(parent);
  view->setGeometry(x, y, w, h);
}

// Labels are made without a parent; the caller hands each one to place, which gives it its owner.
textLabel* label(const QString& text, int size, fontWeight weight, QRgb textColour) {
  auto* l = new textLabel(text);
  l->setFont(systemFont(size, weight));
  l->setTextColour(colour(textColour));
  return l;
}

imageView* symbolView(const QString& symbol, qreal pointSize, QRgb tint) {
  auto* v = new imageView();
  v->setSymbol(symbol, pointSize);
  v->setTint(colour(tint));
  return v;
}

// Gives "v" followed by the build's project version, so 2.3.4 shows as v2.3.4, or v1.0.0 when the
// build supplies none.
QString versionLine() {
  const QString version = QString::fromUtf8(settings::projectVersion);
  return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("1.0.0") : version);
}

// The same angle turns the pointer view's layer and its outline in placePointer, so the drawn
// diamond and the window shape match.
constexpr double pointerAngle = 0.785398;
constexpr int pointerSide = 14;

}  // namespace

// Buttons start transparent, so only their children draw. A click calls action with the button
// itself as the sender, and its tag decides what is sent.
tagButton* QVLController::plainButton(int64_t tag) {
  auto* button = new tagButton(tag);
  button->setTransparent(true);
  connect(button, &QAbstractButton::clicked, this, [this, button] { action(button); });
  return button;
}

// Only views that implement layered take the style; any other widget is left unchanged. The
// current layer is read first, so fields not set here, such as rotation, are kept.
void QVLController::round(QWidget* view, qreal radius, QRgb fill, bool border) {
  auto* target = dynamic_cast<layered*>(view);
  if (!target) return;
  layerStyle style = target->layer();
  style.radius = radius;
  style.background = colour(fill);
  style.border = border;
  target->setLayer(style);
}

// The disc is 36 × 36 with a radius of 18, half its side. The 16-point symbol is inset 10 on each
// side, which centres it: 10 + 16 + 10 = 36.
layerView* QVLController::iconCircle(const QString& symbol) {
  auto* circle = new layerView();
  round(circle, 18, circleColour, true);
  place(symbolView(symbol, 15, accentColour), circle, 10, 10, 16, 16);
  return circle;
}

void QVLController::styleTextButton(tagButton* button, const QString& title, int size) {
  button->setText(title);
  button->setFont(systemFont(size, fontWeight::regular));
  button->setTitleAlignment(Qt::AlignLeft);
  button->setTint(colour(secondaryColour));
  button->setTransparent(false);
}

tagButton* QVLController::rowWithY(int y, const QString& icon, const QString& title, const QString& subtitle,
                                   int64_t tag, textLabel** valueLabel, bool toggle) {
  // The row itself carries tag 0: a click on it only closes an open choice list.
  tagButton* row = plainButton(0);
  // Each row is 268 wide at x 16, leaving 16 on either side of the 300-wide card, and 50 high; the
  // row at y 156 ends at 206, one point above the next row at 207.
  place(row, content_, 16, y, 268, 50);
  place(iconCircle(icon), row, 4, 7, 36, 36);
  place(label(title, 13, fontWeight::bold, titleColour), row, 52, 7, 128, 18);
  textLabel* sub = label(subtitle, 11, fontWeight::regular, secondaryColour);
  place(sub, row, 52, 27, 142, 16);
  // A toggle row has no value button, and valueLabel is left untouched. The switch and subtitle go
  // into members, so after building they refer to the last toggle row made.
  if (toggle) {
    autoArmSubtitle_ = sub;
    autoArmSwitch_ = new switchControl(tag);
    connect(autoArmSwitch_, &switchControl::clicked, this, [this] { action(autoArmSwitch_); });
    tintSwitch();
    place(autoArmSwitch_, row, 218, 11, 46, 26);
    return row;
  }
  // Only the value button carries the row's tag. The rest of the row keeps tag 0, which
  // applyLocalClickRule treats as a click that closes an open list.
  tagButton* valueButton = plainButton(tag);
  place(valueButton, row, 166, 6, 98, 38);
  textLabel* value = label(QString(), 12, fontWeight::medium, secondaryColour);
  // Right-aligned in a box 72 wide, every value ends at x 72, eight points before the chevron at x
  // 80.
  value->setAlignment(Qt::AlignRight);
  place(value, valueButton, 0, 10, 72, 18);
  place(symbolView(QStringLiteral("chevron.down"), 10, secondaryColour), valueButton, 80, 14, 10, 10);
  if (valueLabel) *valueLabel = value;
  return row;
}

void QVLController::buildPanel() {
  panel_ = std::make_unique<QVLPanel>(QSize(panelWidth, panelHeight));
  panel_->setWindowTitle(QStringLiteral("Quivvel"));
  // However the panel gets hidden, any open choice list closes with it.
  connect(panel_.get(), &QVLPanel::hidden, this, &QVLController::closeChoicePanel);
  // The panel hides when the application is deactivated.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Any state other than active counts here; hideForDeactivation returns at once if the panel is
    // already hidden.
    if (state != Qt::ApplicationActive) hideForDeactivation();
  });

  auto* root = new layerView();
  // The root covers the whole panel; applyLocalClickRule maps clicks into it to find the button
  // under them.
  place(root, panel_.get(), 0, 0, panelWidth, panelHeight);
  root_ = root;

  // The pointer: a 14-point square at (143, 2) turned 45° about its centre into a
  // diamond, behind the card.
  pointer_ = new layerView();
  pointer_->setParent(root);
  pointer_->setShapeSize(QSizeF(pointerSide, pointerSide));
  round(pointer_, 2, cardColour, false);
  layerStyle turned = pointer_->layer();
  turned.rotation = pointerAngle;
  pointer_->setLayer(turned);

  content_ = new layerView();
  // The card starts 8 points down, and the visible part of the pointer, created earlier and so
  // drawn behind the card, fills the strip above it.
  place(content_, root, 0, 8, 300, 390);
  round(content_, 20, cardColour, false);
  // This call needs pointer_ and panel_ to exist already. 143 + 14 / 2 = 150 puts the pointer's
  // centre in the middle of the 300-wide panel.
  placePointer(143 + pointerSide / 2, true);

  QWidget* card = content_;

  auto* headerCircle = new layerView();
  place(headerCircle, card, 16, 16, 40, 40);
  round(headerCircle, 24, circleColour, true);
  appIcon_ = symbolView(QStringLiteral("shield.lefthalf.filled"), 24, accentColour);
  place(appIcon_, headerCircle, 8, 8, 24, 24);

  place(label(QStringLiteral("Quivvel"), 16, fontWeight::bold, titleColour), card, 68, 18, 132, 22);
  emailLabel_ = label(QString::fromUtf8(notSignedInLabel), 12, fontWeight::regular, secondaryColour);
  place(emailLabel_, card, 68, 40, 132, 18);

  auto* pill = new QWidget();
  place(pill, card, 210, 29, 74, 20);
  statusDot_ = new layerView();
  place(statusDot_, pill, 0, 6, 9, 9);
  round(statusDot_, 5, disarmedColour, false);
  statusLabel_ = label(QStringLiteral("Disarmed"), 12, fontWeight::medium, disarmedColour);
  place(statusLabel_, pill, 16, 2, 58, 18);

  signInButton_ = plainButton(signInTag);
  place(signInButton_, card, 16, 72, 268, 62);
  round(signInButton_, 14, buttonColour, true);
  place(label(QStringLiteral("Continue with Google"), 14, fontWeight::bold, titleColour), signInButton_, 18,
        14, 210, 20);
  place(label(QString::fromUtf8(machineText.signInSubtitle), 12, fontWeight::regular, secondaryColour),
        signInButton_, 18, 36, 210, 18);

  primaryButton_ = plainButton(armTag);
  place(primaryButton_, card, 16, 72, 268, 62);
  round(primaryButton_, 14, buttonColour, true);
  place(iconCircle(QStringLiteral("lock.fill")), primaryButton_, 14, 13, 36, 36);
  primaryTitle_ = label(QStringLiteral("Arm"), 15, fontWeight::bold, titleColour);
  place(primaryTitle_, primaryButton_, 66, 14, 170, 20);
  primarySubtitle_ =
      label(QString::fromUtf8(machineText.protectSubtitle), 12, fontWeight::regular, secondaryColour);
  place(primarySubtitle_, primaryButton_, 66, 36, 170, 18);
  // The sign-in and primary buttons share the rectangle (16, 72) 268 × 62; the primary one starts
  // hidden, so only the sign-in button shows after building.
  primaryButton_->hide();

  auto* topDivider = new layerView();
  place(topDivider, card, 16, 150, 268, 1);
  round(topDivider, 0, borderColour, false);

  // The settings rows start hidden, and so do the auto-arm value text and the message label.
  sensitivityButton_ = rowWithY(156, QStringLiteral("target"), QStringLiteral("Sensitivity"),
                                QStringLiteral("Detection level"), sensitivityTag, &sensitivityValue_, false);
  sensitivityButton_->hide();
  autoArmButton_ = rowWithY(207, QStringLiteral("lock.fill"), QStringLiteral("Auto-arm on Lock"),
                            QStringLiteral("Arm when screen locks"), autoArmTag, nullptr, true);
  autoArmButton_->hide();
  autoArmValue_ = label(QStringLiteral("Off"), 12, fontWeight::regular, secondaryColour);
  autoArmValue_->setAlignment(Qt::AlignRight);
  place(autoArmValue_, autoArmButton_, 194, 16, 18, 18);
  autoArmValue_->hide();
  delayButton_ = rowWithY(258, QStringLiteral("clock"), QStringLiteral("Notification Delay"),
                          QStringLiteral("Before alert"), delayTag, &delayValue_, false);
  delayButton_->hide();
  soundButton_ = rowWithY(304, QStringLiteral("bell.fill"), QStringLiteral("Alert Sound"),
                          QString::fromUtf8(machineText.soundRowSubtitle), soundTag, &soundValue_, false);
  soundButton_->hide();

  auto* bottomDivider = new layerView();
  place(bottomDivider, card, 16, 354, 268, 1);
  round(bottomDivider, 0, borderColour, false);

  messageLabel_ = label(QString(), 12, fontWeight::regular, faintColour);
  // Twelve high from y 337, the label ends at 349, above the bottom divider at 354.
  place(messageLabel_, card, 16, 337, 180, 12);
  messageLabel_->hide();

  place(label(versionLine(), 11, fontWeight::medium, faintColour), card, 16, 363, 80, 16);

  tagButton* gear = plainButton(gearTag);
  // 252 + 32 = 284 lines the gear's right edge up with the rows' right edge, 16 + 268.
  place(gear, card, 252, 357, 32, 32);
  round(gear, 16, whiteColour, true);
  place(symbolView(QStringLiteral("gearshape"), 15, secondaryColour), gear, 8, 8, 16, 16);
}

void QVLController::placePointer(int centreX, bool shown) {
  // The view is the diamond's bounding box, since a view draws only inside itself.
  const int box = static_cast<int>(std::ceil(pointerSide * std::sqrt(2.0)));
  // y 9 is the middle of the unrotated square drawn from y 2; with a centre x of 150, the box is
  // (140, -1) 20 × 20.
  const int centreY = 2 + pointerSide / 2;
  pointer_->setGeometry(centreX - box / 2, centreY - box / 2, box, box);
  pointer_->setVisible(shown);

  // The window shows only the card and the pointer.
  QPainterPath shape;
  // This is the same rectangle and radius as the card's, so the window's visible outline follows
  // the card.
  shape.addRoundedRect(QRectF(0, 8, 300, 390), 20, 20);
  if (shown) {
    QPainterPath diamond;
    diamond.addRect(QRectF(centreX - pointerSide / 2.0, 2, pointerSide, pointerSide));
    QTransform turn;
    // Translating, rotating and translating back turns the square about its own centre rather than
    // the origin, matching the layer's rotation.
    turn.translate(centreX, centreY);
    turn.rotateRadians(pointerAngle);
    turn.translate(-centreX, -centreY);
    shape = shape.united(turn.map(diamond));
  }
  // The shape is rebuilt on every call, so hiding the pointer also removes it from the window's
  // outline.
  panel_->setShape(shape, colour(cardColour));
}

}  // namespace qv
