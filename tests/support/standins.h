// Stand-in executables for child-process tests. A stand-in is a small shell script
// written into a fresh temporary folder that is put first on PATH for the test's life.
#pragma once

#include <string>

namespace qv::testing {

class standinPath {
 public:
  standinPath();
  ~standinPath();
  standinPath(const standinPath&) = delete;
  standinPath& operator=(const standinPath&) = delete;

  // Writes an executable `name` whose body is the given POSIX shell script.
  void add(const std::string& name, const std::string& script) const;
  // Copies the checked-in stand-in tests/standins/<file> as `name`.
  void addFromFile(const std::string& name, const std::string& file) const;
  // The temporary folder (also a handy place for files the stand-ins write).
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string oldPath_;
};

// A fresh temporary folder, removed with everything in it at destruction.
class tempDir {
 public:
  tempDir();
  ~tempDir();
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole file; empty when missing.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// Sets or unsets an environment variable for a scope, restoring the old value after.
class scopedEnv {
 public:
  scopedEnv(std::string name, const char* value);
  ~scopedEnv();
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

}  // namespace qv::testing
