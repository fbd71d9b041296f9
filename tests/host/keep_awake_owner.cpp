// Starts keep-awake with the commands built for this OS, writes the child's process id
// to the file named by argv[1], then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/keep_awake.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto* state = new qv::appState();  // lives until we are killed
  qv::startKeepAwake(*state);
  pid_t child = 0;
  {
    qv::MutexLock lock(state->mu);
    if (!state->keepAwakeCmd) return 1;
    child = state->keepAwakeCmd->pid();
  }
  const std::string path = argv[1];
  {
    std::ofstream out(path + ".tmp");
    out << child << "\n";
  }
  if (std::rename((path + ".tmp").c_str(), path.c_str()) != 0) return 1;
  for (;;) ::pause();
}
