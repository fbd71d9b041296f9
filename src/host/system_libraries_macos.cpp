#include "host/system_libraries.h"

namespace qv {

void prepareSystemLibraries() {}

}  // namespace qv
