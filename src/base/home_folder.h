// The user's home folder: $HOME when it is absolute, else the password database's entry
// for the effective user; empty when neither gives an absolute path.
#pragma once

#include <string>

namespace qv {

std::string homeFolder();

}  // namespace qv
