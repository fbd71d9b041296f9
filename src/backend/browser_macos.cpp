/*
 * macOS uses open to hand a URL to the default browser.
 */
#include "backend/browser.h"

namespace qv {

const char* browserOpenCommand() { return "open"; }

}  // namespace qv
