/*
 * Linux uses xdg-open to hand a URL to the browser.
 */
#include "backend/browser.h"

namespace qv {

const char* browserOpenCommand() { return "xdg-open"; }

}  // namespace qv
