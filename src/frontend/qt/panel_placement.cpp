/*
 * Centres the panel on the anchor, then clamps it to the screen and the pointer to the card's
 * straight edge.
 */
#include "frontend/qt/panel_placement.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
// The pointer stays clear of the card's rounded corners (radius 20) by its own half width.
constexpr int pointerMargin = 20 + 10;
}  // namespace

panelPlacement placePanel(QRect anchor, QSize panel, QRect screen) {
  const double centre = anchor.x() + anchor.width() * 0.5;
  int x = static_cast<int>(std::lround(centre - panel.width() / 2.0));
  if (!screen.isEmpty()) {
    // For an anchor at x=100 with width 20, the centre is 110. A 300-wide panel would start at
    // -40, and a screen starting at 0 moves it to 0.
    x = std::min(x, screen.x() + screen.width() - panel.width());
    x = std::max(x, screen.x());
  }
  panelPlacement placement;
  // The pointer sits at the anchor's centre relative to the panel, 110 in that example, kept 30
  // points from either side.
  placement.pointerCentre =
      std::clamp(static_cast<int>(std::lround(centre)) - x, pointerMargin, panel.width() - pointerMargin);
  const double anchorMiddle = anchor.y() + anchor.height() * 0.5;
  const double screenMiddle = screen.y() + screen.height() * 0.5;
  if (!screen.isEmpty() && anchorMiddle > screenMiddle) {
    placement.origin = {x, anchor.y() - 2 - panel.height()};
    placement.pointerShown = false;
  } else {
    placement.origin = {x, anchor.y() + anchor.height() + 2};
  }
  return placement;
}

}  // namespace qv
