// Where the panel opens relative to the status item. Plain function; any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace qv {

struct panelPlacement {
  QPoint origin;         // the panel's top-left corner on the screen (y pointing down)
  int pointerCentre{0};  // the pointer's horizontal centre in the panel
  bool pointerShown{true};
};

// The panel is centred on the anchor and opens 2 points below it, its pointer in the
// middle of its top edge. Port adaptations for trays that can sit anywhere:
// - an anchor in the lower half of `screen` (a tray at the bottom) opens the panel
//   2 points above it, without the pointer, which could only point away from the item;
// - when centring would push part of the panel off `screen`, the panel moves sideways
//   to stay on it and the pointer moves the other way to stay under the item, as far as
//   the straight part of the card's top edge allows.
// An anchor of zero size (the pointer, when the tray gives no geometry) works the same
// way. An empty `screen` disables both.
panelPlacement placePanel(QRect anchor, QSize panel, QRect screen);

}  // namespace qv
