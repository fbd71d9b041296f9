/*
 * Checks the pure rules behind the panel without showing any window. They cover how a panelUpdate
 * becomes header, button and row texts through panelLookFor, and how raw bridge arguments become a
 * panelUpdate. They also cover what each control tag does, what each choice list holds and where
 * it opens, and where the panel lands next to its tray item. Most tests are tables checked in a
 * loop, with each row's name or tag streamed into its failure messages.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <string>

#include "app/machine_texts.h"
#include "frontend/qt/choice_lists.h"
#include "frontend/qt/panel_placement.h"
#include "frontend/qt/panel_rendering.h"
#include "frontend/qt/panel_style.h"
#include "frontend/qt/qt_bridge.h"

namespace qv {
namespace {

// When armed, a non-empty countdown wins ("Arming 5s"), then alert, then plain "Armed". While
// disarmed, neither countdown nor alert changes anything.
TEST(PanelLook, HeaderAndButtonByState) {
  struct row {
    const char* name;
    bool armed, alert;
    const char* countdown;
    const char* status;
    QRgb colour;
    const char* title;
    const char* subtitle;
  };
  const row table[] = {
      {"disarmed", false, false, "", "Disarmed", disarmedColour, "Arm", machineText.protectSubtitle},
      {"alert alone is not shown", false, true, "", "Disarmed", disarmedColour, "Arm",
       machineText.protectSubtitle},
      {"countdown while disarmed", false, false, "5s", "Disarmed", disarmedColour, "Arm",
       machineText.protectSubtitle},
      {"arming", true, false, "5s", "Arming 5s", armedColour, "Disarm", "Protecting in 5s"},
      {"countdown wins over alert", true, true, "3s", "Arming 3s", armedColour, "Disarm", "Protecting in 3s"},
      {"alert", true, true, "", "Alert", armedColour, "Disarm", "Stop protection"},
      {"armed", true, false, "", "Armed", armedColour, "Disarm", "Stop protection"},
  };
  for (const auto& r : table) {
    // Only armed, alert and the countdown vary here; signedIn stays true so the primary button's
    // texts are what is compared.
    panelUpdate u{.signedIn = true, .armed = r.armed, .alert = r.alert, .armCountdown = QString(r.countdown)};
    const panelLook look = panelLookFor(u);
    EXPECT_EQ(look.statusText, r.status) << r.name;
    EXPECT_EQ(look.statusColour, r.colour) << r.name;
    EXPECT_EQ(look.primaryTitle, r.title) << r.name;
    EXPECT_EQ(look.primarySubtitle, r.subtitle) << r.name;
  }
}

// A countdown that is std::nullopt must read like "", giving "Armed" rather than an "Arming" text
// with nothing after it.
TEST(PanelLook, AbsentCountdownCountsAsEmpty) {
  const panelLook look = panelLookFor({.signedIn = true, .armed = true, .armCountdown = std::nullopt});
  EXPECT_EQ(look.statusText, "Armed");
}

// Signed out, the sign-in control replaces the primary button and rows, while the header colour
// and text still follow armed.
TEST(PanelLook, VisibilityFollowsSignedInAlone) {
  const panelLook out = panelLookFor({.signedIn = false, .armed = true});
  EXPECT_TRUE(out.signInShown);
  EXPECT_FALSE(out.primaryShown);
  EXPECT_FALSE(out.rowsShown);
  EXPECT_EQ(out.statusText, "Armed") << "the header still shows the armed state";
  EXPECT_EQ(out.statusColour, armedColour);

  const panelLook in = panelLookFor({.signedIn = true});
  EXPECT_FALSE(in.signInShown);
  EXPECT_TRUE(in.primaryShown);
  EXPECT_TRUE(in.rowsShown);
}

// Fields left out of the designated initializer are absent and take fixed fallback texts, except
// message, which falls back to empty. autoArm drives both the "On"/"Off" text and switchOn.
TEST(PanelLook, AbsentTextsFallBackAndAutoArmReadsOnOff) {
  const panelLook absent = panelLookFor({.autoArm = true});
  EXPECT_EQ(absent.email, "Not signed in");
  EXPECT_EQ(absent.sensitivity, "Medium");
  EXPECT_EQ(absent.delay, "Immediate");
  EXPECT_EQ(absent.sound, "Critical Alarm");
  EXPECT_EQ(absent.message, "");
  EXPECT_EQ(absent.autoArm, "On");
  EXPECT_TRUE(absent.switchOn);

  const panelLook given = panelLookFor({.email = "a***@b.c",
                                        .sensitivity = "High",
                                        .delay = "0 sec",
                                        .sound = "Bell",
                                        .message = "Temporary issue"});
  EXPECT_EQ(given.email, "a***@b.c");
  EXPECT_EQ(given.sensitivity, "High");
  EXPECT_EQ(given.delay, "0 sec");
  EXPECT_EQ(given.sound, "Bell");
  EXPECT_EQ(given.message, "Temporary issue");
  EXPECT_EQ(given.autoArm, "Off");
  EXPECT_FALSE(given.switchOn);
}

// The bridge arguments run signedIn, email, armed, alert, sensitivity, autoArm, delay, sound,
// message, countdown, icon pointer, icon size. A null pointer gets its fallback inside the update
// itself, while invalid UTF-8 leaves the field absent for panelLookFor to fill.
TEST(BridgeValues, NullStringsTakeTheirFallbacksAndInvalidUtf8IsAbsent) {
  const panelUpdate nulls =
      panelUpdateFromBridge(1, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(nulls.email, QString("Not signed in"));
  EXPECT_EQ(nulls.sensitivity, QString("Medium"));
  EXPECT_EQ(nulls.delay, QString("Immediate"));
  EXPECT_EQ(nulls.sound, QString("Critical Alarm"));
  EXPECT_EQ(nulls.message, QString(""));
  EXPECT_EQ(nulls.armCountdown, QString(""));
  EXPECT_TRUE(nulls.icon.isEmpty());

  // Two bytes that can never form valid UTF-8, passed to every text argument.
  const char bad[] = "\xff\xfe";
  const panelUpdate invalid = panelUpdateFromBridge(1, bad, 1, 0, bad, 1, bad, bad, bad, bad, nullptr, 0);
  EXPECT_FALSE(invalid.email);
  EXPECT_FALSE(invalid.sensitivity);
  EXPECT_FALSE(invalid.delay);
  EXPECT_FALSE(invalid.sound);
  EXPECT_FALSE(invalid.message);
  EXPECT_FALSE(invalid.armCountdown);
  // The renderer shows the same fallback texts as for a null pointer.
  const panelLook look = panelLookFor(invalid);
  EXPECT_EQ(look.email, "Not signed in");
  EXPECT_EQ(look.delay, "Immediate");
  EXPECT_EQ(look.statusText, "Armed") << "an unreadable countdown counts as none";
}

// Every nonzero integer reads as true, including 7, -1 and 2. Overwriting both source buffers
// after the call proves the update keeps its own copies.
TEST(BridgeValues, IntegersBecomeBooleansAndEverythingIsCopied) {
  // Holds a multi-byte UTF-8 sequence, so a decode other than UTF-8 would fail the comparison
  // below.
  std::string email = "j\xc3\xa9***@example.com";
  std::string icon = "\x89PNG-bytes";
  const panelUpdate u = panelUpdateFromBridge(7, email.c_str(), -1, 0, "High", 2, "5 sec", "Bell", "", "4s",
                                              icon.data(), static_cast<int32_t>(icon.size()));
  email.assign(email.size(), 'x');
  icon.assign(icon.size(), 'x');
  EXPECT_TRUE(u.signedIn);
  EXPECT_TRUE(u.armed);
  EXPECT_FALSE(u.alert);
  EXPECT_TRUE(u.autoArm);
  EXPECT_EQ(u.email, QString::fromUtf8("j\xc3\xa9***@example.com"));
  EXPECT_EQ(u.icon, QByteArray("\x89PNG-bytes"));
}

// The icon is kept only for a non-null pointer with a count of at least 1. With bytes "abc" and
// count 3, exactly 3 bytes are copied, without the terminator.
TEST(BridgeValues, IconIsAbsentForANullPointerOrACountBelowOne) {
  const char bytes[] = "abc";
  EXPECT_TRUE(panelUpdateFromBridge(0, "", 0, 0, "", 0, "", "", "", "", bytes, 0).icon.isEmpty());
  EXPECT_TRUE(panelUpdateFromBridge(0, "", 0, 0, "", 0, "", "", "", "", bytes, -3).icon.isEmpty());
  EXPECT_TRUE(panelUpdateFromBridge(0, "", 0, 0, "", 0, "", "", "", "", nullptr, 3).icon.isEmpty());
  EXPECT_EQ(panelUpdateFromBridge(0, "", 0, 0, "", 0, "", "", "", "", bytes, 3).icon.size(), 3);
}

// Tags 4, 6, 7 and 11 open lists whatever the sign-in state, and tag 0 closes the open list. Tag 2
// sends 2 when signed in but 1 when signed out. A tag beyond int32 range (1 << 40) sends code 0.
// The code is compared only for send rows.
TEST(ControlTags, WhatEachTagDoes) {
  using k = controlOutcome::kind;
  struct row {
    int64_t tag;
    bool signedIn;
    k what;
    int32_t code;
  };
  const row table[] = {
      {0, true, k::closeList, 0}, {1, false, k::send, 1},    {2, true, k::send, 2},
      {2, false, k::send, 1},     {5, true, k::send, 5},     {5, false, k::send, 5},
      {4, true, k::openList, 0},  {6, true, k::openList, 0}, {7, false, k::openList, 0},
      {11, true, k::openList, 0}, {10, true, k::send, 10},   {int64_t{1} << 40, true, k::send, 0},
  };
  for (const auto& r : table) {
    const controlOutcome out = outcomeForTag(r.tag, r.signedIn);
    EXPECT_EQ(out.what, r.what) << r.tag;
    if (r.what == k::send) {
      EXPECT_EQ(out.code, r.code) << r.tag;
    }
  }
}

// Each list item pairs a title with the code it sends, and the gear list (tag 11) holds an
// empty-titled separator with code -1. Expected heights match 28 per item plus 8: 3 items give 92,
// 4 give 120, 6 give 176.
TEST(ChoiceLists, ItemsAndSizes) {
  struct row {
    int64_t tag;
    std::vector<std::pair<std::string, int32_t>> items;
    QSize size;
  };
  const row table[] = {
      {4, {{"Low", 12}, {"Medium", 13}, {"High", 14}}, {168, 92}},
      {6,
       {{"Immediate (0 sec)", 26},
        {"5 sec", 15},
        {"10 sec", 16},
        {"20 sec", 17},
        {"30 sec", 18},
        {"60 sec", 19}},
       {168, 176}},
      {7, {{"Hall Alert", 22}, {"Critical", 20}, {"Bell", 24}, {"Silent", 25}}, {168, 120}},
      {11, {{"Check for Updates...", 8}, {"Sign Out", 9}, {"", -1}, {"Quit Quivvel", 10}}, {188, 120}},
  };
  for (const auto& r : table) {
    const auto items = choiceItemsFor(r.tag);
    ASSERT_EQ(items.size(), r.items.size()) << r.tag;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].title, r.items[i].first) << r.tag;
      EXPECT_EQ(items[i].code, r.items[i].second) << r.tag;
    }
    EXPECT_EQ(choiceListSize(r.tag, items.size()), r.size) << r.tag;
  }
  // Tags without a list yield no items, including codes such as 8 and 12 that belong to list
  // items.
  for (int64_t tag : {0, 1, 2, 5, 8, 12}) EXPECT_TRUE(choiceItemsFor(tag).empty()) << tag;
}

// A code counts as current only when its title equals, case-sensitively, the current value of its
// own group. A delay of "0 sec" marks the "Immediate (0 sec)" item (code 26), and gear codes are
// never current.
TEST(ChoiceLists, CurrentChoiceComparesExactTexts) {
  const currentValues values{.sensitivity = "High", .delay = "0 sec", .sound = "Critical"};
  EXPECT_TRUE(isCurrentChoice(14, "High", values));
  EXPECT_FALSE(isCurrentChoice(13, "Medium", values));
  EXPECT_FALSE(isCurrentChoice(14, "high", values)) << "exact text";
  EXPECT_TRUE(isCurrentChoice(26, "Immediate (0 sec)", values)) << "0 sec checks the immediate item";
  EXPECT_FALSE(isCurrentChoice(15, "5 sec", values));
  EXPECT_TRUE(isCurrentChoice(20, "Critical", values));
  EXPECT_FALSE(isCurrentChoice(24, "Bell", values));
  EXPECT_FALSE(isCurrentChoice(8, "Check for Updates...", values)) << "the gear list has no current item";
  EXPECT_FALSE(isCurrentChoice(10, "Quit Quivvel", values));

  // With a delay of "10 sec", item 16 is current and the immediate item no longer is.
  const currentValues ten{.delay = "10 sec"};
  EXPECT_TRUE(isCurrentChoice(16, "10 sec", ten));
  EXPECT_FALSE(isCurrentChoice(26, "Immediate (0 sec)", ten));
  // The same code compares with a title it is not given in the lists, too.
  EXPECT_TRUE(isCurrentChoice(21, "Bell", {.sound = "Bell"}));
}

// The value button's right edge sits at 166 + 98 = 280 inside the card. A 168-wide list aligned to
// it starts at 280 - 168 = 112.
TEST(ChoiceLists, PositionsAgainstThePanelLayout) {
  // The panel at (500, 40) on the screen; the value buttons' rectangles as the layout
  // puts them: card at y 8, rows at 156/258/304, value button at (166, 6) 98 × 38.
  const QRect panel(500, 40, 300, 398);
  // Converts a row's top within the card into the value button's screen rectangle: panel origin,
  // card inset 16 across and 8 down, then 166 across and 6 down inside the row.
  auto valueButton = [&](int rowTop) {
    return QRect(panel.x() + 16 + 166, panel.y() + 8 + rowTop + 6, 98, 38);
  };
  const QRect gear(panel.x() + 252, panel.y() + 8 + 357, 32, 32);

  // Sensitivity opens below its button, 4 points down, right edges aligned at 280.
  const QPoint sens = choiceListOrigin(4, valueButton(156), panel, {168, 92});
  // Worked: 40 + 8 + 156 + 6 + 38 + 4 = 252, and the list ends at 344, well above the panel's
  // bottom at 438.
  EXPECT_EQ(sens, QPoint(panel.x() + 112, panel.y() + 8 + 156 + 6 + 38 + 4));
  // Delay and sound would run into the panel's bottom: they open above their buttons.
  const QPoint delay = choiceListOrigin(6, valueButton(258), panel, {168, 176});
  // Below, the list would end at 40 + 8 + 258 + 6 + 38 + 4 + 176 = 530, past 438, so it sits 4
  // points above the button's top instead.
  EXPECT_EQ(delay, QPoint(panel.x() + 112, panel.y() + 8 + 258 + 6 - 4 - 176));
  const QPoint sound = choiceListOrigin(7, valueButton(304), panel, {168, 120});
  EXPECT_EQ(sound, QPoint(panel.x() + 112, panel.y() + 8 + 304 + 6 - 4 - 120));
  // The gear list: right edge on the gear's, bottom 54 above the panel's bottom.
  const QPoint gearList = choiceListOrigin(11, gear, panel, {188, 120});
  EXPECT_EQ(gearList.x() + 188, gear.x() + gear.width());
  EXPECT_EQ(gearList.y() + 120, panel.y() + panel.height() - 54);
}

// With the panel at the origin, the expected values are plain panel coordinates.
TEST(ChoiceLists, HorizontalLimitsAndTheBelowOrAboveBoundary) {
  const QRect panel(0, 0, 300, 398);
  // An anchor far right is held 16 points inside the panel's right edge; far left, 16
  // inside its left edge.
  EXPECT_EQ(choiceListOrigin(4, QRect(250, 10, 98, 38), panel, {168, 92}).x(), 300 - 168 - 16);
  EXPECT_EQ(choiceListOrigin(4, QRect(0, 10, 98, 38), panel, {168, 92}).x(), 16);
  // Exactly 12 points above the panel's bottom still opens below; one more opens above.
  const int fits = 398 - 12 - 92 - 4 - 38;
  EXPECT_EQ(choiceListOrigin(4, QRect(100, fits, 98, 38), panel, {168, 92}).y(), fits + 38 + 4);
  EXPECT_EQ(choiceListOrigin(4, QRect(100, fits + 1, 98, 38), panel, {168, 92}).y(), fits + 1 - 4 - 92);
}

// The panel is centred on the anchor and 2 points below it, moved above it when it would leave the
// screen, then clamped inside the screen. pointerCentre is the pointer's x within the panel, held
// between 30 and 270.
TEST(PanelPlacement, CentredUnderTheItemWithItsPointer) {
  const QRect screen(0, 0, 1280, 800);
  const QSize panel(300, 398);
  struct row {
    const char* name;
    QRect anchor;
    QRect screen;
    QPoint origin;
    int pointer;
    bool pointerShown;
  };
  // Worked: centre 600 + 12 = 612, minus half of 300 gives 462, and y is 4 + 24 + 2 = 30. At the
  // right edge, x clamps to 1280 - 300 = 980, and the pointer at 1268 - 980 = 288 is held to 270.
  // An empty screen rectangle means no clamping, so 1118. Above the item, the pointer is hidden.
  const row table[] = {
      {"centred, 2 points below", {600, 4, 24, 24}, screen, {462, 30}, 150, true},
      {"odd widths round to the nearest point", {600, 4, 25, 24}, screen, {463, 30}, 150, true},
      {"the pointer as the anchor", {700, 10, 0, 0}, screen, {550, 12}, 150, true},
      {"a tray at the bottom: above the item", {600, 772, 24, 24}, screen, {462, 772 - 2 - 398}, 150, false},
      {"kept on screen at the right edge", {1256, 4, 24, 24}, screen, {980, 30}, 270, true},
      {"near the right edge", {1150, 4, 24, 24}, screen, {980, 30}, 182, true},
      {"kept on screen at the left edge", {0, 4, 24, 24}, screen, {0, 30}, 30, true},
      {"a second screen", {1900, 4, 24, 24}, {1280, 0, 1920, 1080}, {1762, 30}, 150, true},
      {"no screen known", {1256, 4, 24, 24}, {}, {1118, 30}, 150, true},
  };
  for (const auto& r : table) {
    // Each row passes its own screen rectangle, so the second-screen and no-screen rows need no
    // other setup.
    const panelPlacement p = placePanel(r.anchor, panel, r.screen);
    EXPECT_EQ(p.origin, r.origin) << r.name;
    EXPECT_EQ(p.pointerCentre, r.pointer) << r.name;
    EXPECT_EQ(p.pointerShown, r.pointerShown) << r.name;
  }
}

}  // namespace
}  // namespace qv
