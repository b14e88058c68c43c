#include "core/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/files.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

class Files : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = testing_support::make_temp_dir("rookbook-files-");
};

TEST_F(Files, ReadsARegularFileUpToItsBoundExactly) {
  const struct {
    const char* name;
    std::size_t size;
    FileRead::Status status;
  } cases[] = {
      {"empty", 0, FileRead::Status::kRead},
      {"at the bound", 64, FileRead::Status::kRead},
      {"one over", 65, FileRead::Status::kTooLarge},
  };
  for (const auto& c : cases) {
    write_text(dir_ / "f", std::string(c.size, 'x'));
    const FileRead read = read_regular_file(dir_ / "f", 64);
    EXPECT_EQ(read.status, c.status) << c.name;
    if (read.ok()) EXPECT_EQ(read.text, std::string(c.size, 'x')) << c.name;
  }
  EXPECT_EQ(read_regular_file(dir_ / "missing", 64).status, FileRead::Status::kMissing);
  EXPECT_EQ(read_regular_file(dir_ / "f/below a file", 64).status, FileRead::Status::kMissing);
}

// The target is replaced whole, and no temporary file is left behind.
TEST_F(Files, AnAtomicWriteReplacesTheFileWhole) {
  const fs::path target = dir_ / "synced.json";
  write_text(target, std::string(1000, 'o'));
  std::string error;
  ASSERT_TRUE(write_file_atomically(target, "new", error)) << error;
  EXPECT_EQ(read_text(target), "new");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

  EXPECT_FALSE(write_file_atomically(dir_ / "no folder" / "f", "x", error));
  EXPECT_FALSE(error.empty());
}

TEST_F(Files, AFolderIsMadeWithItsParents) {
  std::string error;
  ASSERT_TRUE(make_private_folder(dir_ / "a" / "b", error)) << error;
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  ASSERT_TRUE(make_private_folder(dir_ / "a" / "b", error)) << "an existing folder: " << error;
  write_text(dir_ / "file", "");
  EXPECT_FALSE(make_private_folder(dir_ / "file", error));
}

TEST_F(Files, TheLockExcludesOtherHoldersAndWaitsABoundedTime) {
  const fs::path lock_path = dir_ / "x.lock";
  std::string error;
  // Threads of one process exclude each other: each holds its own open file.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        std::string e;
        auto lock = FileLock::acquire(lock_path, std::chrono::seconds(5), e);
        if (!lock) continue;
        if (++inside > 1) overlapped = true;
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped.load());

  auto held = FileLock::acquire(lock_path, std::chrono::seconds(1), error);
  ASSERT_TRUE(held) << error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(FileLock::acquire(lock_path, std::chrono::milliseconds(100), error));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::milliseconds(500));
  EXPECT_NE(error.find("stayed locked"), std::string::npos) << error;
  held.reset();
  EXPECT_TRUE(FileLock::acquire(lock_path, std::chrono::milliseconds(100), error));

}

}  // namespace
}  // namespace rookbook
