/*
 * Names the calling thread; macOS's pthread_setname_np takes no thread argument.
 */
#include <pthread.h>

#include "base/thread_name.h"

namespace qv {

void nameThisThread(const char* name) { pthread_setname_np(name); }

}  // namespace qv
