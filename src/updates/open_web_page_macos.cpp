/*
 * Gives the macOS opener's program name to openWebPage.
 */
#include "updates/open_web_page.h"

namespace qv {

const char* webPageOpener() { return "open"; }

}  // namespace qv
