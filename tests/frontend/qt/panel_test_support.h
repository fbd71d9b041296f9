// A controller with its panel built on the offscreen platform, recording the codes it
// sends, and helpers that click through the windows as the platform delivers clicks.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWindow>
#include <memory>
#include <vector>

#include "frontend/qt/qvl_controller.h"

namespace qv::testing {

inline panelUpdate signedInUpdate() {
  return {.signedIn = true,
          .email = "jane.d***@example.com",
          .sensitivity = "Medium",
          .delay = "5 sec",
          .sound = "Critical",
          .message = "",
          .armCountdown = ""};
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = std::make_unique<QVLController>([this](int32_t code) {
      sent.push_back(code);
      listOpenWhenSent.push_back(controller->choicePanel() != nullptr);
    });
    controller->startWithIcon({});
  }

  void TearDown() override {
    controller.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void openPanel() {
    if (!controller->panel()->isVisible()) controller->togglePanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->panel()));
  }

  void openSignedIn(panelUpdate u = signedInUpdate()) {
    controller->update(u);
    openPanel();
  }

  // Presses and releases the left button at `at` in `view` (its middle by default),
  // through the view's window.
  static void click(QWidget* view, QPoint at = QPoint(-1, -1)) {
    QWidget* top = view->window();
    const QPoint pos = view->mapTo(top, at.x() < 0 ? view->rect().center() : at);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, pos);
  }

  // The value button inside a settings row.
  static tagButton* valueButtonOf(tagButton* row) {
    for (auto* b : row->findChildren<tagButton*>()) {
      if (b->tag() != 0) return b;
    }
    return nullptr;
  }

  // Clicks a row's value button and waits for its list to show.
  void openList(tagButton* row) {
    click(valueButtonOf(row));
    ASSERT_NE(controller->choicePanel(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->choicePanel()));
  }

  std::vector<QVLChoiceButton*> listRows() const {
    std::vector<QVLChoiceButton*> rows;
    if (controller->choicePanel()) {
      for (auto* r : controller->choicePanel()->findChildren<QVLChoiceButton*>()) rows.push_back(r);
    }
    return rows;
  }

  QVLChoiceButton* listRow(const QString& title) const {
    for (auto* r : listRows()) {
      if (r->text() == title) return r;
    }
    return nullptr;
  }

  std::unique_ptr<QVLController> controller;
  std::vector<int32_t> sent;
  std::vector<bool> listOpenWhenSent;
};

}  // namespace qv::testing
