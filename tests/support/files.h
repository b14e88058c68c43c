#pragma once
// Temporary folders and whole-file reads and writes for tests.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rookbook::testing_support {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Files a reader must neither wait on nor read whole: each row makes one at
// a path and says whether a reader calls it too large (else not a regular file).
struct UnusableFile {
  const char* name;
  void (*make)(const fs::path& at);
  bool too_large;
};

inline std::vector<UnusableFile> unusable_files() {
  return {
      {"FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, false},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, false},
      {"300 MiB sparse file", [](const fs::path& p) {
         write_text(p, "{}");
         fs::resize_file(p, 300u << 20);
       }, true},
  };
}

// What a reader says of it, for a bound of `max_bytes`.
inline std::string unusable_file_problem(const UnusableFile& file, std::size_t max_bytes) {
  return file.too_large ? "is larger than the limit of " + std::to_string(max_bytes) + " bytes" : "is not a regular file";
}

}  // namespace rookbook::testing_support
