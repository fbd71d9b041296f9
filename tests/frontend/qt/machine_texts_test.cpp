// The panel names the machine only through the per-OS table, so a Linux build never
// says "Mac" where a person reads it.
#include "app/machine_texts.h"

#include <gtest/gtest.h>

#include <set>

#include "panel_test_support.h"

namespace qv {
namespace {

class MachineTexts : public testing::PanelTest {};

TEST_F(MachineTexts, EveryPanelTextThatNamesTheMachineComesFromTheTable) {
  const std::set<QString> fromTable = {
      QString::fromUtf8(machineText.signInSubtitle), QString::fromUtf8(machineText.protectSubtitle),
      QString::fromUtf8(machineText.soundRowSubtitle), QString::fromUtf8(machineText.signedOutElsewhere)};
  std::set<QString> shown;
  // Both looks are collected, since the signed-out and signed-in panels show different labels.
  for (bool signedIn : {false, true}) {
    panelUpdate u = testing::signedInUpdate();
    u.signedIn = signedIn;
    controller->update(u);
    for (auto* label : controller->panel()->findChildren<textLabel*>()) shown.insert(label->text());
  }
  for (const QString& text : shown) {
    // A text names the machine if it contains Mac or computer, and each such text must be one of
    // the table's strings verbatim.
    const bool namesMachine =
        text.contains(QStringLiteral("Mac")) || text.contains(QStringLiteral("computer"));
    if (namesMachine) {
      EXPECT_TRUE(fromTable.count(text)) << text.toStdString() << " is not from the table";
    }
  }
  // signedOutElsewhere may appear but is not required to; the other three must each be shown in
  // one of the two looks.
  for (const char* expected :
       {machineText.signInSubtitle, machineText.protectSubtitle, machineText.soundRowSubtitle}) {
    EXPECT_TRUE(shown.count(QString::fromUtf8(expected))) << expected;
  }
}

}  // namespace
}  // namespace qv
