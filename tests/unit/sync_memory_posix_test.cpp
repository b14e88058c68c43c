// The sync memory on POSIX: private modes, planted links, and uploads in forked processes.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "community/sync_memory.h"
#include "support/files.h"

namespace rookbook {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class PosixSyncMemoryFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = testing_support::make_temp_dir("rookbook-memory-");
  fs::path path_ = sync_memory_path((dir_ / "data").string());
};

unsigned mode_of(const fs::path& p) {
  struct stat info{};
  lstat(p.c_str(), &info);
  return info.st_mode & 0777;
}

// The memory records who plays with whom: a private folder of private files,
// and a link planted beside it is never written through.
TEST_F(PosixSyncMemoryFile, ThePrivateFolderAndFilesAreNeverLinksToElsewhere) {
  const fs::path victim = dir_ / "victim";
  testing_support::write_text(victim, "untouched");
  fs::create_directories(path_.parent_path());
  fs::create_symlink(victim, path_);
  fs::create_symlink(victim, path_.string() + ".tmp" + std::to_string(getpid()));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 1}}}}}, "2026-12-16T11:00:00Z"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing_support::read_text(victim), "untouched");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_))) << "synced.json is never left a link";
  EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(path_.string() + ".lock"), 0600u);
}

// Uploads in several processes at once each keep the others' games: the
// lock spans the read, the merge and the write. Without it, a few rounds
// lost games nearly every time.
TEST_F(PosixSyncMemoryFile, ConcurrentUploadsInSeveralProcessesKeepEveryGame) {
  constexpr int kProcesses = 4, kUploads = 25, kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(path_.parent_path());
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = fork();
      if (pid == 0) {
        bool all = true;
        for (int u = 0; u < kUploads; ++u) {
          all = record_sync(path_, {{"matches", {{{"game_id", p * 1000 + u}}}}}, "2026-12-16T11:00:00Z") && all;
        }
        _exit(all ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(read_sync_memory(path_).games.size(), std::size_t{kProcesses * kUploads}) << "round " << round;
  }
}

}  // namespace
}  // namespace rookbook
