// Files on POSIX: private modes, and links planted where the program writes.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/files.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

class PosixFiles : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = testing_support::make_temp_dir("rookbook-files-");
};

unsigned mode_of(const fs::path& p) {
  struct stat info{};
  lstat(p.c_str(), &info);
  return info.st_mode & 0777;
}

// A link planted at the target, or at the temporary name earlier versions
// used, is never written through; the target ends a private regular file.
TEST_F(PosixFiles, AnAtomicWriteNeverFollowsALinkAndLeavesAPrivateFile) {
  const fs::path victim = dir_ / "victim", target = dir_ / "synced.json";
  write_text(victim, "untouched");
  fs::create_symlink(victim, target);
  fs::create_symlink(victim, dir_ / ("synced.json.tmp" + std::to_string(getpid())));
  std::string error;
  ASSERT_TRUE(write_file_atomically(target, "new", error)) << error;
  EXPECT_EQ(read_text(victim), "untouched");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u) << "no temporary file is left behind";
}

TEST_F(PosixFiles, APrivateFolderIsMadeOrMadePrivate) {
  std::string error;
  ASSERT_TRUE(make_private_folder(dir_ / "a" / "b", error)) << error;
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a" / "b"), 0700u);
  fs::permissions(dir_ / "a" / "b", fs::perms(0755));
  ASSERT_TRUE(make_private_folder(dir_ / "a" / "b", error)) << error;
  EXPECT_EQ(mode_of(dir_ / "a" / "b"), 0700u) << "a folder left open by an earlier version";
}

TEST_F(PosixFiles, TheLockFileIsPrivateAndNeverALink) {
  std::string error;
  ASSERT_TRUE(FileLock::acquire(dir_ / "x.lock", std::chrono::seconds(1), error)) << error;
  EXPECT_EQ(mode_of(dir_ / "x.lock"), 0600u);

  fs::create_symlink(dir_ / "elsewhere", dir_ / "planted.lock");
  EXPECT_FALSE(FileLock::acquire(dir_ / "planted.lock", std::chrono::milliseconds(100), error));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere")) << "a planted link is never followed";
}

}  // namespace
}  // namespace rookbook
