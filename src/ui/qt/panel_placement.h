// Where the panel opens relative to the status item. Plain function; any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace qv {

// The panel's top-left corner on the screen (y pointing down). The panel is centred on
// the anchor and opens 2 points below it; when the anchor sits in the lower half of
// `screen` (a tray at the bottom edge) it opens 2 points above it instead. An anchor of
// zero size (the pointer, when the tray gives no geometry) works the same way. Trays here
// often sit at the very edge of the screen, so the panel is moved sideways to stay on
// `screen` when centring would push part of it off; it is never moved vertically.
QPoint panelOrigin(QRect anchor, QSize panel, QRect screen);

}  // namespace qv
