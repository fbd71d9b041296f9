/*
 * Fills the machine-text table with wording that calls the machine a "Mac".
 */
#include "app/machine_texts.h"

namespace qv {

const machineTexts machineText = {
    .signInSubtitle = "Sign in to protect your Mac",
    .protectSubtitle = "Protect your Mac",
    .soundRowSubtitle = "Sound on this Mac",
    .signedOutElsewhere = "Signed out: account active on another Mac",
};

}  // namespace qv
