// Clicks on the panel and its choice lists, delivered through the windows.
#include <gmock/gmock.h>

#include <QEnterEvent>

#include "frontend/qt/panel_style.h"
#include "panel_test_support.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PanelTest;
using testing::signedInUpdate;

// Finds the gear control by its tag among the panel's tag buttons, or returns nullptr when none
// carries gearTag.
tagButton* gearButton(QVLController& c) {
  for (auto* b : c.panel()->findChildren<tagButton*>()) {
    if (b->tag() == gearTag) return b;
  }
  return nullptr;
}

// A row's check mark is the image view showing the checkmark symbol; nullptr means the row is
// unmarked.
imageView* checkMarkIn(QWidget* row) {
  for (auto* v : row->findChildren<imageView*>()) {
    if (v->symbolName() == "checkmark") return v;
  }
  return nullptr;
}

TEST_F(PanelTest, SignInAndArmButtonsSendTheirCodes) {
  openPanel();
  click(controller->signInButton());
  EXPECT_THAT(sent, ElementsAre(signInCode));

  controller->update(signedInUpdate());
  click(controller->primaryButton());
  EXPECT_THAT(sent, ElementsAre(signInCode, toggleArmCode));

  // The arm button asks for a sign-in while the latest update said signed out.
  controller->update({.signedIn = false});
  // A signed-out update hides the arm button, so the test calls action on it directly instead of
  // clicking it.
  controller->action(controller->primaryButton());
  EXPECT_THAT(sent, ElementsAre(signInCode, toggleArmCode, signInCode));
}

TEST_F(PanelTest, SwitchSendsFive) {
  // Every list lies over the switch, so it cannot be clicked while one is open; that
  // the switch counts as its row (tag 0) for the click rule is checked with the rows.
  openSignedIn();
  click(controller->autoArmSwitch());
  EXPECT_THAT(sent, ElementsAre(toggleAutoArmCode));
  EXPECT_TRUE(controller->autoArmSwitch()->isOn()) << "flips at once; the next update sets it for good";
}

TEST_F(PanelTest, RowBackgroundsAndThePanelBackgroundSendNothingAndCloseTheList) {
  openSignedIn();
  openList(controller->delayButton());
  // Each point lies on a row or on the card but not on any control, so the click only closes the
  // open list.
  click(controller->sensitivityButton(), QPoint(46, 25));  // between the row's icon and title
  EXPECT_EQ(controller->choicePanel(), nullptr);

  openList(controller->delayButton());
  click(controller->delayButton(), QPoint(60, 12));  // on the row's title label
  EXPECT_EQ(controller->choicePanel(), nullptr);

  openList(controller->soundButton());
  click(controller->content(), QPoint(150, 145));  // the card above the divider
  EXPECT_EQ(controller->choicePanel(), nullptr);
  EXPECT_THAT(sent, IsEmpty());
}

TEST_F(PanelTest, ASecondClickOnTheSameValueClosesItsList) {
  openSignedIn();
  tagButton* value = valueButtonOf(controller->sensitivityButton());
  click(value);
  ASSERT_NE(controller->choicePanel(), nullptr);
  EXPECT_EQ(controller->openChoiceTag(), sensitivityTag);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->choicePanel()));
  click(value);
  EXPECT_EQ(controller->choicePanel(), nullptr);
  // An open-choice tag of 0 means no list is open.
  EXPECT_EQ(controller->openChoiceTag(), 0);
  EXPECT_THAT(sent, IsEmpty());
}

TEST_F(PanelTest, OpeningTheSoundListClosesTheDelayList) {
  openSignedIn();
  openList(controller->delayButton());
  // A QPointer is used because closing the list may delete it; the check below accepts either a
  // deleted list or a hidden one.
  QPointer<QVLPanel> delayList = controller->choicePanel();
  openList(controller->soundButton());
  EXPECT_EQ(controller->openChoiceTag(), soundTag);
  const QVLPanel* closedList = delayList.data();
  EXPECT_TRUE(!closedList || !closedList->isVisible());
  EXPECT_NE(controller->choicePanel(), delayList.data());
  EXPECT_NE(listRow("Bell"), nullptr);
}

TEST_F(PanelTest, PickingBellClosesTheListAndThenSends24) {
  openSignedIn();
  openList(controller->soundButton());
  QVLChoiceButton* bell = listRow("Bell");
  ASSERT_NE(bell, nullptr);
  click(bell);
  EXPECT_THAT(sent, ElementsAre(soundBellCode));
  EXPECT_THAT(listOpenWhenSent, ElementsAre(false)) << "the list closes before the code goes out";
  EXPECT_EQ(controller->choicePanel(), nullptr);
  // The panel does not set the value itself, so the label keeps the text from the earlier update.
  EXPECT_EQ(controller->soundValue()->text(), "Critical") << "the value changes with the core's next update";
}

TEST_F(PanelTest, TheCurrentValueCarriesTheCheckMark) {
  panelUpdate u = signedInUpdate();
  u.delay = "0 sec";
  openSignedIn(u);
  openList(controller->delayButton());
  // The delay list has six items, and only the one matching the current "0 sec" delay is selected.
  ASSERT_EQ(listRows().size(), 6u);
  for (QVLChoiceButton* row : listRows()) {
    const bool immediate = row->text() == "Immediate (0 sec)";
    EXPECT_EQ(row->selectedChoice(), immediate) << row->text().toStdString();
    EXPECT_EQ(checkMarkIn(row) != nullptr, immediate) << row->text().toStdString();
    // A selected row shows the button colour behind it; unselected rows are transparent.
    EXPECT_EQ(row->layer().background, immediate ? colour(buttonColour) : QColor(Qt::transparent));
  }
  imageView* check = checkMarkIn(listRow("Immediate (0 sec)"));
  // In the 168-wide list, the 10 × 10 mark sits 26 from the right edge, at x 142 and y 9.
  EXPECT_EQ(check->geometry(), QRect(168 - 26, 9, 10, 10));
  EXPECT_EQ(check->tint(), colour(accentColour));
  controller->closeChoicePanel();

  u.delay = "10 sec";
  controller->update(u);
  openList(controller->delayButton());
  EXPECT_TRUE(listRow("10 sec")->selectedChoice());
  EXPECT_FALSE(listRow("Immediate (0 sec)")->selectedChoice());
}

TEST_F(PanelTest, GearListHasNoCheckMarkAndItsSeparatorIsNotClickable) {
  openSignedIn();
  tagButton* gear = gearButton(*controller);
  ASSERT_NE(gear, nullptr);
  click(gear);
  QVLPanel* list = controller->choicePanel();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  // The gear list is 188 × 120, wider than the 168-wide value lists.
  EXPECT_EQ(list->size(), QSize(188, 120));
  ASSERT_EQ(listRows().size(), 3u) << "the separator is no row";
  for (QVLChoiceButton* row : listRows()) {
    EXPECT_FALSE(row->selectedChoice());
    EXPECT_EQ(checkMarkIn(row), nullptr);
  }
  // The separator line at (10, 28 × 2 + 17), 168 wide.
  click(list, QPoint(60, 28 * 2 + 17));
  EXPECT_THAT(sent, IsEmpty());
  EXPECT_EQ(controller->choicePanel(), list) << "a click on the separator leaves the list open";

  click(listRow("Quit Quivvel"));
  EXPECT_THAT(sent, ElementsAre(quitCode));
  EXPECT_EQ(controller->choicePanel(), nullptr);
}

TEST_F(PanelTest, TheArmButtonSendsAndLeavesAnOpenListOpen) {
  openSignedIn();
  openList(controller->sensitivityButton());
  QVLPanel* list = controller->choicePanel();
  click(controller->primaryButton());
  EXPECT_THAT(sent, ElementsAre(toggleArmCode));
  // Unlike a row background, the arm button sends its code and leaves the list open.
  EXPECT_EQ(controller->choicePanel(), list);
  EXPECT_TRUE(list->isVisible());
}

TEST_F(PanelTest, AClickInAnotherWindowClosesTheListAndThePanel) {
  QWidget other;
  other.setGeometry(500, 420, 100, 100);  // clear of the panel
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  openSignedIn();
  openList(controller->sensitivityButton());
  click(&other);
  EXPECT_EQ(controller->choicePanel(), nullptr);
  EXPECT_FALSE(controller->panel()->isVisible()) << "the panel is a popup: a click outside closes it";
  EXPECT_THAT(sent, IsEmpty());
}

TEST_F(PanelTest, ListsOpenBesideTheirValueButtons) {
  openSignedIn();
  const QRect panel = controller->panel()->geometry();
  struct row {
    tagButton* settingsRow;
    int left, top, width, height;
  };
  // Sensitivity top is 8 (content offset) + 156 (row) + 6 (value button) + 38 (its height) + 4 =
  // 212, just below the button. The delay and sound lists start at 92 and 194, so that they end 4
  // above their buttons.
  const row table[] = {
      {controller->sensitivityButton(), 112, 8 + 156 + 6 + 38 + 4, 168, 92},  // below
      {controller->delayButton(), 112, 8 + 258 + 6 - 4 - 176, 168, 176},      // above
      {controller->soundButton(), 112, 8 + 304 + 6 - 4 - 120, 168, 120},      // above
  };
  // Lists are windows of their own, so positions are compared in global coordinates.
  auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
  for (const auto& r : table) {
    openList(r.settingsRow);
    QVLPanel* opened = controller->choicePanel();
    ASSERT_NE(opened, nullptr);
    const QRect list = onScreen(opened);
    // Left 112 = 16 + 166 + 98 − 168, which lines up each 168-wide list's right edge with its
    // value button's.
    EXPECT_EQ(list.topLeft() - panel.topLeft(), QPoint(r.left, r.top));
    EXPECT_EQ(list.size(), QSize(r.width, r.height));
    controller->closeChoicePanel();
  }
  click(gearButton(*controller));
  const QRect gearList = onScreen(controller->choicePanel());
  // The gear list sits 16 from the panel's right edge and ends 54 above its bottom: 300 − 188 − 16
  // = 96 and 398 − 54 − 120 = 224.
  EXPECT_EQ(gearList.topLeft() - panel.topLeft(), QPoint(300 - 188 - 16, 398 - 54 - 120));
}

TEST_F(PanelTest, HoverHighlightsARowAndTheCurrentRowStaysHighlighted) {
  openSignedIn();
  openList(controller->sensitivityButton());
  QVLChoiceButton* low = listRow("Low");
  QVLChoiceButton* medium = listRow("Medium");
  ASSERT_TRUE(medium->selectedChoice());
  const QPointF at(5, 5);
  for (QVLChoiceButton* row : {low, medium}) {
    // Enter and leave events are sent straight to each row, so hover is tested without moving the
    // pointer.
    QEnterEvent enter(at, at, row->mapToGlobal(at));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->layer().background, colour(buttonColour));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
  }
  // After leaving, only the selected row keeps the highlight.
  EXPECT_EQ(low->layer().background, QColor(Qt::transparent));
  EXPECT_EQ(medium->layer().background, colour(buttonColour));
  EXPECT_EQ(low->layer().radius, 8);
}

}  // namespace
}  // namespace qv
