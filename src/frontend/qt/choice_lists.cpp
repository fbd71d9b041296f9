#include "frontend/qt/choice_lists.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/setting_tables.h"

namespace qv {

namespace {
// The setting lists come from the core's table, so a list item always sends the code the
// core pairs with the value whose label the item carries.
constexpr auto sensitivityItems = [] {
  std::array<choiceItem, sensitivityChoices.size()> items{};
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = {sensitivityChoices[i].label.data(), sensitivityChoices[i].code};
  return items;
}();
constexpr auto delayItems = [] {
  std::array<choiceItem, delayChoices.size()> items{};
  for (size_t i = 0; i < items.size(); ++i)
    items[i] = {delayChoices[i].listTitle.data(), delayChoices[i].code};
  return items;
}();
constexpr auto soundItems = [] {
  std::array<choiceItem, 4> items{};
  size_t n = 0;
  for (const soundChoice& c : soundChoices) {
    if (c.listed) items.at(n++) = {c.label.data(), c.code};
  }
  return items;
}();
constexpr std::array gearItems{
    choiceItem{"Check for Updates...", checkForUpdatesCode},
    choiceItem{"Sign Out", signOutCode},
    choiceItem{"", -1},
    choiceItem{"Quit Quivvel", quitCode},
};

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int bottomOf(QRect r) { return r.y() + r.height(); }
int rightOf(QRect r) { return r.x() + r.width(); }
}  // namespace

std::span<const choiceItem> choiceItemsFor(int64_t tag) {
  switch (tag) {
    case sensitivityTag:
      return sensitivityItems;
    case delayTag:
      return delayItems;
    case soundTag:
      return soundItems;
    case gearTag:
      return gearItems;
    default:
      return {};
  }
}

controlOutcome outcomeForTag(int64_t tag, bool signedIn) {
  using k = controlOutcome::kind;
  if (tag == 0) return {k::closeList};
  if (!choiceItemsFor(tag).empty()) return {k::openList};
  if (tag == armTag && !signedIn) return {k::send, static_cast<int32_t>(signInTag)};
  // Tags are the codes; one that does not fit a code can be no known action.
  if (tag < INT32_MIN || tag > INT32_MAX) return {k::send, 0};
  return {k::send, static_cast<int32_t>(tag)};
}

bool isCurrentChoice(int32_t code, const QString& title, const currentValues& values) {
  for (const sensitivityChoice& c : sensitivityChoices) {
    if (c.code == code) return values.sensitivity == title;
  }
  for (const delayChoice& c : delayChoices) {
    // An item titled apart from its label (Immediate) is current when the panel shows
    // the label.
    if (c.code == code) return values.delay == (c.listTitle == c.label ? title : qstring(c.label));
  }
  for (const soundChoice& c : soundChoices) {
    if (c.code == code) return values.sound == title;
  }
  return false;
}

QSize choiceListSize(int64_t tag, size_t itemCount) {
  const int width = tag == gearTag ? 188 : 168;
  return {width, choiceRowHeight * static_cast<int>(itemCount) + 8};
}

QPoint choiceListOrigin(int64_t tag, QRect anchor, QRect panel, QSize list) {
  const int w = list.width();
  const int h = list.height();
  if (tag == gearTag) {
    // Right edge on the gear button's, bottom 54 points above the panel's bottom.
    return {rightOf(panel) - w - 16, bottomOf(panel) - 54 - h};
  }
  int x = rightOf(anchor) - w;
  x = std::min(x, rightOf(panel) - w - 16);
  x = std::max(x, panel.x() + 16);
  int y = bottomOf(anchor) + 4;
  // Too close to the panel's bottom: open above the anchor instead.
  if (y + h > bottomOf(panel) - 12) y = anchor.y() - 4 - h;
  return {x, y};
}

}  // namespace qv
