#pragma once
// Temporary folders and whole-file reads and writes for tests.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"

namespace rookbook::testing_support {

namespace fs = std::filesystem;

// Far above any file a test reads: logs, lockfiles, scenario documents.
inline constexpr std::size_t kMaxTestFileBytes = std::size_t{256} << 20;

// A new folder of the caller's own, named with a random number.
inline fs::path make_temp_dir(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(random()));
    if (fs::create_directory(dir)) return dir;
  }
  throw std::runtime_error("no temporary folder could be made");
}

// The whole file, or "" when it cannot be read.
inline std::string read_text(const fs::path& p) { return read_regular_file(p, kMaxTestFileBytes).text; }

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

// The ones every platform can make.
inline std::vector<UnusableFile> portable_unusable_files() {
  return {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, false},
      {"300 MiB sparse file", [](const fs::path& p) {
         write_text(p, "{}");
         fs::resize_file(p, 300u << 20);
       }, true},
  };
}

// The ones this platform can make (files_posix.cpp, files_windows.cpp).
std::vector<UnusableFile> unusable_files();

// The environment variable naming the folder that holds rookbook/settings.json.
extern const char* const kConfigHomeVariable;

// What a reader says of it, for a bound of `max_bytes`.
inline std::string unusable_file_problem(const UnusableFile& file, std::size_t max_bytes) {
  return file.too_large ? "is larger than the limit of " + std::to_string(max_bytes) + " bytes" : "is not a regular file";
}

// Ends the test program when a test outlives `limit`: a read that blocks (a
// FIFO waiting for a writer) ends the run here instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([limit](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          wake.wait_for(lock, stop, limit, [] { return false; });
          if (stop.stop_requested()) return;
          std::fputs("the test outlived its watchdog\n", stderr);
          std::abort();
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace rookbook::testing_support
