#include "community/sync_memory.h"

#include <gtest/gtest.h>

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
  // Written whole, under its own name: nothing else is left in the folder.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(path_.parent_path())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"synced.json"});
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

}  // namespace
}  // namespace rookbook
