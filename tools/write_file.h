// Writes whole files for the tools that put images on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qv::tools {

// Replaces the file at `path` with `bytes`; false when it cannot be written completely.
inline bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace qv::tools
