// Hands a web page to the user's browser through the desktop's opener (xdg-open on Linux,
// open on macOS), run without a shell. Any thread.
#pragma once

#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace qv {

// Refuses anything but an http or https URL, so a link from a feed can never open a
// local file or another handler. Blocks until the opener exits.
Error openWebPage(const std::string& url) EXCLUDES(stateLockHeld);

// The opener's program name for this OS.
const char* webPageOpener();

}  // namespace qv
