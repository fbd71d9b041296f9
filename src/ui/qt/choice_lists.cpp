#include "ui/qt/choice_lists.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {
constexpr std::array sensitivityItems{
    choiceItem{"Low", 12},
    choiceItem{"Medium", 13},
    choiceItem{"High", 14},
};
constexpr std::array delayItems{
    choiceItem{"Immediate (0 sec)", 26},
    choiceItem{"5 sec", 15},
    choiceItem{"10 sec", 16},
    choiceItem{"20 sec", 17},
    choiceItem{"30 sec", 18},
    choiceItem{"60 sec", 19},
};
// No item for "digitalBuzzer": the core labels it "Critical", which checks that item.
constexpr std::array soundItems{
    choiceItem{"Hall Alert", 22},
    choiceItem{"Critical", 20},
    choiceItem{"Bell", 24},
    choiceItem{"Silent", 25},
};
constexpr std::array gearItems{
    choiceItem{"Check for Updates...", 8},
    choiceItem{"Sign Out", 9},
    choiceItem{"", -1},
    choiceItem{"Quit Quivvel", 10},
};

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
  if (code >= 12 && code <= 14) return values.sensitivity == title;
  if (code >= 15 && code <= 19) return values.delay == title;
  if (code == 26) return values.delay == QStringLiteral("0 sec");
  if ((code >= 20 && code <= 22) || code == 24 || code == 25) return values.sound == title;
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
