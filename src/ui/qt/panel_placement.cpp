/*
 * Places the panel centred on the status item, kept sideways on the screen, just below the anchor
 * or just above it.
 */
#include "ui/qt/panel_placement.h"

#include <algorithm>
#include <cmath>

namespace qv {

QPoint panelOrigin(QRect anchor, QSize panel, QRect screen) {
  const double centre = anchor.x() + anchor.width() * 0.5;
  int x = static_cast<int>(std::lround(centre - panel.width() / 2.0));
  if (!screen.isEmpty()) {
    x = std::min(x, screen.x() + screen.width() - panel.width());
    x = std::max(x, screen.x());
  }
  const double anchorMiddle = anchor.y() + anchor.height() * 0.5;
  const double screenMiddle = screen.y() + screen.height() * 0.5;
  // An empty screen rect skips both the sideways clamp and this flip, so the panel then always
  // opens below.
  if (!screen.isEmpty() && anchorMiddle > screenMiddle) {
    return {x, anchor.y() - 2 - panel.height()};
  }
  return {x, anchor.y() + anchor.height() + 2};
}

}  // namespace qv
