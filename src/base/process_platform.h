// The calls process handling needs that each OS spells its own way.
#pragma once

namespace qv {

// A pipe whose two ends close on exec; false with errno set when it fails.
bool openCloexecPipe(int fd[2]);
// The system's description of signal `sig` ("Killed"), or null when it has none.
const char* signalDescription(int sig);

}  // namespace qv
