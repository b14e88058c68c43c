#include "community/sync_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "support/files.h"

namespace rookbook {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class SyncMemoryFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = testing_support::make_temp_dir("rookbook-memory-");
  fs::path path_ = sync_memory_path((dir_ / "data").string());
};

TEST_F(SyncMemoryFile, RecordsEachUploadMergedAndReadsItBack) {
  EXPECT_EQ(to_json(read_sync_memory(path_)), R"({"last_sync":null,"games":[]})") << "no file: an empty memory";
  ASSERT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 30}}, {{"game_id", 10}}, {{"game_id", "x"}}, json::object()}}},
                          "2026-12-16T09:00:00Z"));
  ASSERT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 20}}, {{"game_id", 30}}}}}, "2026-12-16T10:00:00Z"));
  const SyncMemory m = read_sync_memory(path_);
  EXPECT_EQ(m.games, (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(m.last_sync_at, "2026-12-16T10:00:00Z");
  EXPECT_EQ(m.last_sync_count, 2);
  EXPECT_EQ(to_json(m), R"({"last_sync":{"at":"2026-12-16T10:00:00Z","count":2},"games":[10,20,30]})");
  // Written whole, under its own name: nothing else is left in the folder
  // but the lock file, which stays so that every writer locks the same file.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(path_.parent_path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"synced.json", "synced.json.lock"}));
}

// The server keeps what it did not refuse: only that counts as synced.
TEST_F(SyncMemoryFile, GamesTheServerRefusedAreNotRecorded) {
  const json upload = {{"matches", {{{"game_id", 1}}, {{"game_id", 2}}, {{"game_id", 3}}}}};
  const std::int64_t two[] = {2};
  ASSERT_TRUE(record_sync(path_, upload, "2026-12-16T09:00:00Z", two));
  EXPECT_EQ(to_json(read_sync_memory(path_)), R"({"last_sync":{"at":"2026-12-16T09:00:00Z","count":2},"games":[1,3]})");

  const std::int64_t every[] = {4, 5};
  ASSERT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 4}}, {{"game_id", 5}}}}}, "2026-12-16T10:00:00Z", every));
  EXPECT_EQ(to_json(read_sync_memory(path_)), R"({"last_sync":{"at":"2026-12-16T09:00:00Z","count":2},"games":[1,3]})")
      << "nothing was synced: the last sync is still the one before";

  const std::int64_t elsewhere[] = {99};
  ASSERT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 2}}}}}, "2026-12-16T11:00:00Z", elsewhere));
  EXPECT_EQ(to_json(read_sync_memory(path_)), R"({"last_sync":{"at":"2026-12-16T11:00:00Z","count":1},"games":[1,2,3]})")
      << "a game synced after it was refused once";
}

TEST_F(SyncMemoryFile, ADamagedFileIsAnEmptyMemoryThatTheNextUploadRewrites) {
  for (const std::string damaged : {std::string("{\"games\":[1,2"), std::string("[]"), std::string("\xff\xfe"),
                                    std::string(1000, '[') + std::string(1000, ']')}) {
    testing_support::write_text(path_, damaged);
    ::testing::internal::CaptureStderr();
    const SyncMemory m = read_sync_memory(path_);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("is damaged"), std::string::npos);
    EXPECT_TRUE(m.games.empty());
    EXPECT_FALSE(m.last_sync_at);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 7}}}}}, "2026-12-16T11:00:00Z"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_sync_memory(path_).games, std::vector<std::int64_t>{7});
  }
}

TEST_F(SyncMemoryFile, AFolderThatCannotBeWrittenIsAWarningNotAFailure) {
  testing_support::write_text(dir_ / "data", "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(record_sync(path_, {{"matches", {{{"game_id", 7}}}}}, "2026-12-16T11:00:00Z"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be written"), std::string::npos);
  EXPECT_TRUE(record_sync(sync_memory_path(""), json::object(), "x")) << "no data folder: nothing is kept";
}

TEST_F(SyncMemoryFile, OnlyASmallRegularFileIsReadAndTheNextUploadReplacesIt) {
  const testing_support::Watchdog watchdog(std::chrono::seconds(10));
  for (const auto& c : testing_support::unusable_files()) {
    fs::remove_all(path_);
    fs::create_directories(path_.parent_path());
    c.make(path_);
    const auto started = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(read_sync_memory(path_).games.empty()) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "the sync memory " + path_.string() + " " +
                                                            testing_support::unusable_file_problem(c, 1 << 20) +
                                                            "; starting from an empty one\n")
        << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100)) << c.name;
    if (fs::is_directory(path_)) continue;  // a folder is not replaced by a file
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(record_sync(path_, {{"matches", {{{"game_id", 7}}}}}, "2026-12-16T11:00:00Z")) << c.name;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_sync_memory(path_).games, std::vector<std::int64_t>{7}) << c.name;
  }
}

// The time of an upload is UTC to the second, as ISO 8601 writes it.
TEST(SyncMemoryTime, NowIsUtcToTheSecond) {
  using namespace std::chrono;
  const auto before = floor<seconds>(system_clock::now());
  const std::string text = utc_now_text();
  const auto after = system_clock::now();
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char z = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &z), 7) << text;
  EXPECT_EQ(text.size(), 20u) << text;
  EXPECT_EQ(z, 'Z');
  const sys_seconds at = sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
  EXPECT_GE(at, before) << text;
  EXPECT_LE(at, after) << text;
}

}  // namespace
}  // namespace rookbook
