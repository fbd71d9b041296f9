// The panel as built and as rendered from updates, on the offscreen platform.
#include <gmock/gmock.h>
#include <quivvel/build_settings.h>

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "app/machine_texts.h"
#include "frontend/qt/image_view.h"
#include "frontend/qt/panel_style.h"
#include "frontend/qt/qt_bridge.h"
#include "frontend/qt/switch_control.h"
#include "frontend/qt/text_label.h"
#include "panel_test_support.h"

namespace qv {
namespace {

using testing::PanelTest;
using testing::signedInUpdate;

// Builds a solid square of the given colour and returns it as PNG bytes, the form icon updates
// carry. The tests read its centre pixel at (64, 64).
QByteArray pngOf(QColor fill, int side = 128) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(fill);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Returns the first textLabel under root whose text matches exactly, or nullptr.
textLabel* labelWithText(QWidget* root, const QString& text) {
  for (auto* l : root->findChildren<textLabel*>()) {
    if (l->text() == text) return l;
  }
  return nullptr;
}

TEST_F(PanelTest, BuildsTheSignedOutPanel) {
  QVLPanel* panel = controller->panel();
  EXPECT_EQ(panel->size(), QSize(300, 398));
  // The content starts 8 below the panel's top, which leaves room for the pointer above it.
  EXPECT_EQ(controller->content()->geometry(), QRect(0, 8, 300, 390));
  // The pointer: a 14-point square at (143, 2) turned 45°, centred at (150, 9).
  layerView* pointer = controller->pointer();
  EXPECT_EQ(QRectF(pointer->geometry()).center(), QPointF(150, 9));
  EXPECT_EQ(pointer->layer().rotation, 0.785398);
  EXPECT_EQ(pointer->layer().background, colour(cardColour));
  EXPECT_TRUE(pointer->isVisibleTo(panel));
  EXPECT_EQ(controller->statusItem()->toolTip(), "Quivvel");
  EXPECT_FALSE(panel->isVisible()) << "hidden until the status item is clicked";

  // The two large buttons share one rectangle; only the sign-in one shows at first.
  EXPECT_EQ(controller->signInButton()->geometry(), QRect(16, 72, 268, 62));
  EXPECT_EQ(controller->primaryButton()->geometry(), controller->signInButton()->geometry());
  EXPECT_TRUE(controller->signInButton()->isVisibleTo(panel));
  // Only one of the two buttons that share the rectangle shows at a time, and the update's sign-in
  // state chooses which.
  EXPECT_FALSE(controller->primaryButton()->isVisibleTo(panel));
  for (tagButton* row : {controller->sensitivityButton(), controller->autoArmButton(),
                         controller->delayButton(), controller->soundButton()}) {
    EXPECT_FALSE(row->isVisibleTo(panel));
  }
  EXPECT_FALSE(controller->messageLabel()->isVisibleTo(panel));
  // The auto-arm row shows its state through the switch, and this value label stays hidden in
  // every look tested.
  EXPECT_TRUE(controller->autoArmValue()->isHidden());

  EXPECT_EQ(controller->emailLabel()->text(), "Not signed in");
  EXPECT_EQ(controller->statusLabel()->text(), "Disarmed");
  EXPECT_EQ(controller->statusLabel()->textColour(), colour(disarmedColour));
  EXPECT_EQ(controller->statusDot()->layer().background, colour(disarmedColour));
  EXPECT_EQ(controller->appIcon()->symbolName(), "shield.lefthalf.filled");
  EXPECT_EQ(controller->appIcon()->tint(), colour(accentColour));
  EXPECT_FALSE(controller->statusItemImage().isNull()) << "the shield symbol stands in for a missing icon";

  // The version label reads v followed by the project version and sits at the bottom left, ending
  // at y 379 of 398.
  textLabel* version = labelWithText(panel, QStringLiteral("v") + settings::projectVersion);
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->isVisibleTo(panel));
  EXPECT_EQ(version->geometry(), QRect(16, 363, 80, 16));
  EXPECT_EQ(version->font().pixelSize(), 11);
  EXPECT_EQ(version->font().weight(), QFont::Medium);
}

// Where a widget shows on the panel: for a text, the part its letters take (a label may
// be wider than its text and reach under a neighbour); for anything else, its rectangle.
QRect shownOn(QWidget* panel, QWidget* w) {
  QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
  if (auto* label = qobject_cast<textLabel*>(w)) {
    // The width is capped at the label's own, so a cut text counts as filling its label.
    const int width = std::min(r.width(), QFontMetrics(label->font()).horizontalAdvance(label->shownText()));
    // Worked case: a right-aligned label 72 wide at x 0 whose text advances 40 has right() = 71,
    // so left becomes 71 + 1 − 40 = 32. The + 1 is there because QRect's right() is the last
    // pixel. A centred label gets 0 + (72 − 40) / 2 = 16, and a left-aligned one keeps its left
    // and only narrows.
    if (label->alignment() & Qt::AlignRight) {
      r.setLeft(r.right() + 1 - width);
    } else if (label->alignment() & Qt::AlignHCenter) {
      r.setLeft(r.left() + (r.width() - width) / 2);
    }
    r.setWidth(width);
  }
  return r;
}

std::string nameOf(QWidget* w) {
  // Names a widget for failure messages: a label by its quoted text, anything else by its class
  // name.
  if (auto* label = qobject_cast<textLabel*>(w)) return "\"" + label->text().toStdString() + "\"";
  return w->metaObject()->className();
}

// What a user sees of the panel in each of its looks: every text, icon, switch and value
// button lies whole inside the panel and inside whatever holds it, no two of them cover
// each other, and every text but the e-mail is shown whole.
TEST_F(PanelTest, NoControlIsClippedOrCoversAnotherAndTextsFit) {
  // The armed look also turns on alert, auto-arm and a countdown, so the status, subtitles and
  // switch take their armed texts.
  panelUpdate armed = signedInUpdate();
  armed.armed = true;
  armed.alert = true;
  armed.autoArm = true;
  armed.armCountdown = "5s";
  struct look {
    const char* name;
    panelUpdate update;
  };
  for (const look& l :
       {look{.name = "signed out", .update = {}}, look{.name = "signed in", .update = signedInUpdate()},
        look{.name = "armed with an alert", .update = armed}}) {
    SCOPED_TRACE(l.name);
    // Each look is rendered over the previous one, so the checks also cover whatever an earlier
    // look left behind.
    controller->update(l.update);
    QVLPanel* panel = controller->panel();

    std::vector<QWidget*> seen;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
      // Only widgets the panel would show are counted; hidden rows of the signed-out look are
      // skipped.
      if (!w->isVisibleTo(panel)) continue;
      auto* tagged = qobject_cast<tagButton*>(w);
      if (qobject_cast<textLabel*>(w) || qobject_cast<imageView*>(w) || qobject_cast<switchControl*>(w) ||
          (tagged && tagged->tag() != 0)) {
        seen.push_back(w);
      }
    }
    // Requiring at least five makes sure the search found the panel's controls at all.
    ASSERT_GE(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i) {
      QWidget* w = seen[i];
      // Each widget is checked against its direct parent, in that parent's coordinates.
      EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
          << nameOf(w) << " is clipped by what holds it";
      const QRect a = shownOn(panel, w);
      EXPECT_TRUE(panel->rect().contains(a)) << nameOf(w) << " leaves the panel";
      // The e-mail is exempt, because a long one is cut with an ellipsis.
      if (auto* label = qobject_cast<textLabel*>(w); label && label != controller->emailLabel()) {
        EXPECT_EQ(label->shownText(), label->text()) << "cut";
      }
      // A value button shows only its text and chevron, which are checked themselves.
      if (qobject_cast<tagButton*>(w)) continue;
      for (size_t j = i + 1; j < seen.size(); ++j) {
        // Value buttons are skipped, and so are pairs where one widget holds the other, since a
        // child always lies within its holder.
        if (qobject_cast<tagButton*>(seen[j]) || w->isAncestorOf(seen[j]) || seen[j]->isAncestorOf(w))
          continue;
        EXPECT_FALSE(a.intersects(shownOn(panel, seen[j]))) << nameOf(w) << " covers " << nameOf(seen[j]);
      }
    }
  }
}

TEST_F(PanelTest, RowsAndTheirParts) {
  // Rows are 50 tall at x 16 and 268 wide, the same width as the large buttons.
  EXPECT_EQ(controller->sensitivityButton()->geometry(), QRect(16, 156, 268, 50));
  EXPECT_EQ(controller->autoArmButton()->geometry(), QRect(16, 207, 268, 50));
  EXPECT_EQ(controller->delayButton()->geometry(), QRect(16, 258, 268, 50));
  EXPECT_EQ(controller->soundButton()->geometry(), QRect(16, 304, 268, 50));
  for (tagButton* row : {controller->sensitivityButton(), controller->autoArmButton(),
                         controller->delayButton(), controller->soundButton()}) {
    EXPECT_EQ(row->tag(), 0) << "a row itself sends nothing";
  }
  // Each row's value button does the sending and carries the row's step code.
  EXPECT_EQ(PanelTest::valueButtonOf(controller->sensitivityButton())->tag(), stepSensitivityCode);
  EXPECT_EQ(PanelTest::valueButtonOf(controller->delayButton())->tag(), stepDelayCode);
  EXPECT_EQ(PanelTest::valueButtonOf(controller->soundButton())->tag(), stepSoundCode);
  EXPECT_EQ(PanelTest::valueButtonOf(controller->sensitivityButton())->geometry(), QRect(166, 6, 98, 38));
  // The value text is right-aligned in a 72-wide label inside the 98-wide value button.
  EXPECT_EQ(controller->sensitivityValue()->geometry(), QRect(0, 10, 72, 18));
  EXPECT_EQ(controller->sensitivityValue()->alignment(), Qt::AlignRight);

  // The auto-arm row has a switch, not a value button.
  EXPECT_EQ(PanelTest::valueButtonOf(controller->autoArmButton()), nullptr);
  EXPECT_EQ(controller->autoArmSwitch()->tag(), toggleAutoArmCode);
  EXPECT_EQ(controller->autoArmSwitch()->geometry(), QRect(218, 11, 46, 26));
  EXPECT_EQ(controller->autoArmSwitch()->tint(), QColor::fromRgbF(0.0f, 0.48f, 1.0f, 1.0f));
  EXPECT_EQ(controller->autoArmSubtitle()->text(), "Arm when screen locks");
  // The switch is not a QAbstractButton; buttonAncestorOfView maps it to the row that holds it,
  // which is how it counts as that row for clicks.
  EXPECT_EQ(qobject_cast<QAbstractButton*>(controller->autoArmSwitch()), nullptr)
      << "the switch is no button";
  EXPECT_EQ(controller->buttonAncestorOfView(controller->autoArmSwitch()), controller->autoArmButton());
}

// The label widths were drawn for one font; the built-in one keeps every fixed text,
// the countdowns and a long masked e-mail whole on a desktop that has only its default
// fonts.
TEST_F(PanelTest, FixedTextsCountdownsAndALongMaskedEmailAreNotCut) {
  // The panel uses the embedded Inter font, so text widths do not depend on which fonts the
  // desktop has installed.
  EXPECT_EQ(embeddedFontFamily(), "Inter");
  EXPECT_EQ(controller->statusLabel()->font().family(), "Inter");
  panelUpdate u = signedInUpdate();
  u.armed = true;
  // Each countdown must show whole in both the status label and the arm button's subtitle.
  for (const char* countdown : {"5s", "4s", "1s"}) {
    u.armCountdown = countdown;
    controller->update(u);
    EXPECT_EQ(controller->statusLabel()->shownText(), QStringLiteral("Arming ") + countdown);
    EXPECT_EQ(controller->primarySubtitle()->shownText(), QStringLiteral("Protecting in ") + countdown);
  }
  for (textLabel* label : controller->panel()->findChildren<textLabel*>()) {
    if (label == controller->emailLabel()) continue;
    EXPECT_EQ(label->shownText(), label->text());
  }
  // Masking keeps at most six bytes of the local part.
  for (const char* email : {"wilhel***@gmail.com", "maxime***@gmail.com"}) {
    u.email = QString::fromUtf8(email);
    controller->update(u);
    EXPECT_EQ(controller->emailLabel()->shownText(), u.email);
  }
}

TEST_F(PanelTest, LongTextsAreCutWithAnEllipsis) {
  panelUpdate u = signedInUpdate();
  // Forty capital Ms overflow the 72-wide value label.
  u.sensitivity = QString(40, QChar('M'));
  u.email = QStringLiteral("a-very-long-local-part-of-an-address***@example.com");
  controller->update(u);
  // Cut texts end in U+2026, the horizontal ellipsis.
  EXPECT_TRUE(controller->sensitivityValue()->shownText().endsWith(QChar(0x2026)));
  EXPECT_TRUE(controller->emailLabel()->shownText().endsWith(QChar(0x2026)));
  EXPECT_EQ(controller->sensitivityValue()->text(), u.sensitivity) << "the text itself stays whole";
}

TEST_F(PanelTest, UpdateRendersStateTextsColoursAndVisibility) {
  panelUpdate u = signedInUpdate();
  u.armed = true;
  u.alert = true;
  u.armCountdown = "5s";
  u.autoArm = true;
  u.message = "Temporary issue";
  controller->update(u);
  QVLPanel* panel = controller->panel();
  EXPECT_TRUE(controller->signedIn());
  EXPECT_TRUE(controller->armed());
  // The countdown turns the status to Arming, with the armed colour on both the text and the dot.
  EXPECT_EQ(controller->statusLabel()->text(), "Arming 5s");
  EXPECT_EQ(controller->statusLabel()->textColour(), colour(armedColour));
  EXPECT_EQ(controller->statusDot()->layer().background, colour(armedColour));
  EXPECT_EQ(controller->primaryTitle()->text(), "Disarm");
  EXPECT_EQ(controller->primarySubtitle()->text(), "Protecting in 5s");
  EXPECT_EQ(controller->emailLabel()->text(), "jane.d***@example.com");
  EXPECT_TRUE(controller->autoArmSwitch()->isOn());
  EXPECT_EQ(controller->autoArmSubtitle()->text(), "On");
  EXPECT_EQ(controller->autoArmValue()->text(), "On");
  EXPECT_TRUE(controller->autoArmValue()->isHidden());
  EXPECT_EQ(controller->messageLabel()->text(), "Temporary issue");
  EXPECT_TRUE(controller->messageLabel()->isHidden()) << "the message is never visible";
  EXPECT_FALSE(controller->signInButton()->isVisibleTo(panel));
  EXPECT_TRUE(controller->primaryButton()->isVisibleTo(panel));
  EXPECT_TRUE(controller->delayButton()->isVisibleTo(panel));

  // Signed out with armed still true: the header shows it, the controls go.
  controller->update({.signedIn = false, .armed = true});
  EXPECT_EQ(controller->statusLabel()->text(), "Armed");
  EXPECT_EQ(controller->statusLabel()->textColour(), colour(armedColour));
  EXPECT_TRUE(controller->signInButton()->isVisibleTo(panel));
  EXPECT_FALSE(controller->primaryButton()->isVisibleTo(panel));
  for (tagButton* row : {controller->sensitivityButton(), controller->autoArmButton(),
                         controller->delayButton(), controller->soundButton()}) {
    EXPECT_FALSE(row->isVisibleTo(panel));
  }
  // The braced update leaves autoArm false, so the switch and subtitle follow it even though the
  // earlier update had auto-arm on.
  EXPECT_FALSE(controller->autoArmSwitch()->isOn());
  EXPECT_EQ(controller->autoArmSubtitle()->text(), "Off");

  // Signed in with every other field at its default gives the disarmed look, with the arm button's
  // subtitle taken from the machine table.
  controller->update({.signedIn = true});
  EXPECT_EQ(controller->statusLabel()->text(), "Disarmed");
  EXPECT_EQ(controller->statusLabel()->textColour(), colour(disarmedColour));
  EXPECT_EQ(controller->primaryTitle()->text(), "Arm");
  EXPECT_EQ(controller->primarySubtitle()->text(), machineText.protectSubtitle);
}

TEST_F(PanelTest, NullAndInvalidStringsShowTheFallbackTexts) {
  // The bridge passes C strings; null ones fall back to Not signed in and to the default setting
  // labels.
  controller->update(
      panelUpdateFromBridge(1, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(controller->emailLabel()->text(), "Not signed in");
  EXPECT_EQ(controller->sensitivityValue()->text(), "Medium");
  EXPECT_EQ(controller->delayValue()->text(), "Immediate");
  EXPECT_EQ(controller->soundValue()->text(), "Critical Alarm");

  controller->update(signedInUpdate());
  // 0xC3 starts a two-byte UTF-8 sequence, but '(' cannot continue it, so each field given bad
  // falls back just as it does for null.
  const char bad[] = "ok\xc3(";
  controller->update(panelUpdateFromBridge(1, bad, 1, 0, bad, 0, bad, bad, bad, bad, nullptr, 0));
  EXPECT_EQ(controller->emailLabel()->text(), "Not signed in");
  EXPECT_EQ(controller->sensitivityValue()->text(), "Medium");
  EXPECT_EQ(controller->delayValue()->text(), "Immediate");
  EXPECT_EQ(controller->soundValue()->text(), "Critical Alarm");
  EXPECT_EQ(controller->messageLabel()->text(), "");
  // The status still shows Armed because the flag after the e-mail is 1.
  EXPECT_EQ(controller->statusLabel()->text(), "Armed");
}

TEST_F(PanelTest, IconUpdatesShowTheImageAndEmptyIconsKeepIt) {
  // cacheKey identifies an icon's contents, so equal keys mean the same picture.
  const qint64 shield = controller->statusItemImage().cacheKey();
  controller->update({.icon = pngOf(Qt::red)});
  const QIcon red = controller->statusItemImage();
  EXPECT_NE(red.cacheKey(), shield);
  // The status item's image is made at 18 × 18, while the header shows the same picture at 24 ×
  // 24.
  EXPECT_EQ(red.availableSizes().value(0), QSize(18, 18));
  EXPECT_EQ(controller->statusItem()->icon().cacheKey(), red.cacheKey());
  EXPECT_TRUE(controller->appIcon()->showsImage());
  EXPECT_EQ(controller->appIcon()->displaySize(), QSizeF(24, 24));
  EXPECT_FALSE(controller->appIcon()->tint().isValid()) << "the picture keeps its own colours";
  EXPECT_EQ(controller->appIcon()->image().pixelColor(64, 64), QColor(Qt::red));

  controller->update({.icon = QByteArray()});
  EXPECT_EQ(controller->statusItemImage().cacheKey(), red.cacheKey()) << "an empty icon changes nothing";
  EXPECT_EQ(controller->appIcon()->image().pixelColor(64, 64), QColor(Qt::red));

  controller->update({.icon = QByteArray("not a picture")});
  EXPECT_TRUE(controller->statusItemImage().isNull()) << "an undecodable icon leaves no image";
  EXPECT_TRUE(controller->appIcon()->image().isNull());

  // A valid icon that follows an undecodable one is shown again.
  controller->update({.icon = pngOf(Qt::green)});
  EXPECT_EQ(controller->appIcon()->image().pixelColor(64, 64), QColor(Qt::green));
}

// startWithIcon applies an icon the same way an update does, and junk bytes leave no image.
TEST(PanelStart, AStartIconIsShownOnTheItemAndInTheHeader) {
  QVLController controller([](int32_t) {});
  controller.startWithIcon(pngOf(Qt::blue));
  EXPECT_EQ(controller.statusItemImage().availableSizes().value(0), QSize(18, 18));
  EXPECT_TRUE(controller.appIcon()->showsImage());
  EXPECT_FALSE(controller.appIcon()->tint().isValid());

  QVLController undecodable([](int32_t) {});
  undecodable.startWithIcon(QByteArray("junk"));
  EXPECT_TRUE(undecodable.statusItemImage().isNull());
}

TEST_F(PanelTest, PanelToggleEscapeAndDeactivation) {
  openPanel();
  // The click monitors are in place while the panel is open.
  EXPECT_TRUE(controller->clickMonitorsInstalled());
  QTest::keyClick(controller->panel(), Qt::Key_Return);
  EXPECT_TRUE(controller->panel()->isVisible()) << "other keys are handled normally";
  QTest::keyClick(controller->panel(), Qt::Key_Escape);
  EXPECT_FALSE(controller->panel()->isVisible());

  controller->update(signedInUpdate());
  openPanel();
  openList(controller->delayButton());
  // togglePanel, the status item's click, closes an open list along with the panel.
  controller->togglePanel();
  EXPECT_FALSE(controller->panel()->isVisible());
  EXPECT_EQ(controller->choicePanel(), nullptr) << "a second click on the item closes the list too";
  EXPECT_EQ(controller->openChoiceTag(), 0);

  openPanel();
  openList(controller->soundButton());
  QTest::keyClick(controller->panel(), Qt::Key_Escape);
  EXPECT_EQ(controller->choicePanel(), nullptr) << "the list goes with the panel";

  openPanel();
  openList(controller->soundButton());
  // The signal is emitted directly, so deactivation is tested without another application taking
  // focus.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(controller->panel()->isVisible()) << "losing activation hides the panel";
  EXPECT_EQ(controller->choicePanel(), nullptr);
}

}  // namespace
}  // namespace qv
