// What a POSIX test can plant where the program expects a file.

#include <sys/stat.h>

#include "support/files.h"

namespace rookbook::testing_support {

const char* const kConfigHomeVariable = "XDG_CONFIG_HOME";

std::vector<UnusableFile> unusable_files() {
  std::vector<UnusableFile> files{
      {"FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, false},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
  };
  for (const UnusableFile& file : portable_unusable_files()) files.push_back(file);
  return files;
}

}  // namespace rookbook::testing_support
