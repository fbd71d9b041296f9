// Shrinking an RGBA picture by area averaging: each target pixel is the coverage-weighted
// mean of the source pixels under it, taken with premultiplied alpha so that transparent
// pixels lend no colour to the edges. Used for the application icons drawn from the logo.
// Pure; any thread.
#pragma once

#include "tray/rgba_image.h"

namespace qv {

// `source` shrunk (or kept) to `width` x `height`; both must be at least 1 and at most
// the source's own size. An empty source gives an empty image.
rgbaImage scaleDownByArea(const rgbaView& source, int width, int height);

}  // namespace qv
