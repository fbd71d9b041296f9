/*
 * Fills the machine-text table with wording that calls the machine a "computer", for builds other
 * than macOS.
 */
#include "app/machine_texts.h"

namespace qv {

const machineTexts machineText = {
    .signInSubtitle = "Sign in to protect your computer",
    .protectSubtitle = "Protect your computer",
    .soundRowSubtitle = "Sound on this computer",
    .signedOutElsewhere = "Signed out: account active on another computer",
};

}  // namespace qv
