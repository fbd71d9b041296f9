/*
 * Gives tests a temporary folder, a PATH extension and scoped environment variables. Each object
 * changes process-wide state in its constructor and puts it back in its destructor, so objects
 * touching the same variable have to be destroyed in reverse order of creation.
 */
#include "support/standins.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::testing {

namespace fs = std::filesystem;

tempDir::tempDir() {
  std::string tmpl = (fs::temp_directory_path() / "quivvel-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in tmpl's buffer, so afterwards tmpl names the created folder.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

tempDir::~tempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

standinPath::standinPath() {
  std::string tmpl = (fs::temp_directory_path() / "quivvel-standins-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  const char* old = std::getenv("PATH");
  oldPath_ = old ? old : "";
  // Example: PATH "/usr/bin" becomes "<dir>:/usr/bin", so scripts added here shadow programs of
  // the same name; with no PATH set it becomes just the folder.
  std::string path = dir_ + (oldPath_.empty() ? "" : ":" + oldPath_);
  ::setenv("PATH", path.c_str(), 1);
}

standinPath::~standinPath() {
  ::setenv("PATH", oldPath_.c_str(), 1);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void standinPath::add(const std::string& name, const std::string& script) const {
  std::string path = dir_ + "/" + name;
  writeFile(path, "#!/bin/sh\n" + script + "\n");
  ::chmod(path.c_str(), 0755);
}

void standinPath::addFromFile(const std::string& name, const std::string& file) const {
  std::string path = dir_ + "/" + name;
  fs::copy_file(std::string(QUIVVEL_STANDINS_DIR) + "/" + file, path, fs::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0755);
}

scopedEnv::scopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  const char* old = std::getenv(name_.c_str());
  hadOld_ = old != nullptr;
  if (old) old_ = old;
  // A null value unsets the variable; hadOld_ lets the destructor unset it again instead of
  // setting it empty.
  if (value) {
    ::setenv(name_.c_str(), value, 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

scopedEnv::~scopedEnv() {
  if (hadOld_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace qv::testing
