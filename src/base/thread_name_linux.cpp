#include <pthread.h>

#include <cstring>
#include <string>

#include "base/thread_name.h"

namespace qv {

void nameThisThread(const char* name) {
  // The kernel keeps 15 characters and refuses a longer name outright.
  const std::string kept(name, strnlen(name, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace qv
