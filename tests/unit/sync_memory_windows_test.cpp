// Uploads in several Windows processes at once keep every game: the lock
// (LockFileEx) spans the read, the merge and the write. The processes are
// this test program again, each running the one test that uploads.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "community/sync_memory.h"
#include "support/files.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 4, kUploads = 25, kRounds = 4;

// A child's part: its own games, each recorded by an upload of its own.
TEST(SyncMemoryChild, UploadsItsGames) {
  const char* path = std::getenv("ROOKBOOK_SYNC_CHILD_PATH");
  const char* number = std::getenv("ROOKBOOK_SYNC_CHILD_NUMBER");
  if (path == nullptr || number == nullptr) GTEST_SKIP() << "run as a child of ConcurrentUploadsInSeveralProcesses";
  const int p = std::atoi(number);
  for (int u = 0; u < kUploads; ++u) {
    EXPECT_TRUE(record_sync(path, {{"matches", {{{"game_id", p * 1000 + u}}}}}, "2026-12-16T11:00:00Z"));
  }
}

PROCESS_INFORMATION start_child(const fs::path& memory, int number) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=SyncMemoryChild.UploadsItsGames";
  // The child's environment is a copy of this one when it starts.
  SetEnvironmentVariableW(L"ROOKBOOK_SYNC_CHILD_PATH", memory.c_str());
  SetEnvironmentVariableW(L"ROOKBOOK_SYNC_CHILD_NUMBER", std::to_wstring(number).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
  }
  SetEnvironmentVariableW(L"ROOKBOOK_SYNC_CHILD_PATH", nullptr);
  SetEnvironmentVariableW(L"ROOKBOOK_SYNC_CHILD_NUMBER", nullptr);
  return process;
}

TEST(SyncMemoryFileOnWindows, ConcurrentUploadsInSeveralProcessesKeepEveryGame) {
  const fs::path dir = testing_support::make_temp_dir("rookbook-memory-");
  const fs::path memory = sync_memory_path((dir / "data").string());
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(memory.parent_path());
    std::vector<PROCESS_INFORMATION> children;
    for (int p = 0; p < kProcesses; ++p) children.push_back(start_child(memory, p));
    for (const PROCESS_INFORMATION& child : children) {
      if (child.hProcess == nullptr) continue;
      EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0) << "round " << round;
      DWORD status = 1;
      GetExitCodeProcess(child.hProcess, &status);
      EXPECT_EQ(status, 0u) << "round " << round;
      CloseHandle(child.hProcess);
      CloseHandle(child.hThread);
    }
    EXPECT_EQ(read_sync_memory(memory).games.size(), std::size_t{kProcesses * kUploads}) << "round " << round;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace rookbook
