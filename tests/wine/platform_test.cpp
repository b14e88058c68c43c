// The platform pieces in a Wine prefix: the lockfile at the client's fixed
// drive paths, the Toolhelp scan finding a process named like the client
// and the lockfile beside it, and the settings and sync-memory folders under
// the user's AppData.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "community/sync_memory.h"
#include "core/files.h"
#include "core/settings.h"
#include "lcu/lockfile.h"
#include "lcu/platform.h"
#include "support/files.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

constexpr char kLockfile[] = "LeagueClient:4242:54321:secret:https";

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

// Each of the client's usual folders on C:, made real in the prefix for one row.
TEST(FixedLockfile, FoundAtEachDrivePathOnC) {
  for (const char* folder : {"C:\\Riot Games\\League of Legends", "C:\\Program Files\\Riot Games\\League of Legends",
                             "C:\\Program Files (x86)\\Riot Games\\League of Legends"}) {
    const fs::path lockfile = fs::path(folder) / "lockfile";
    const auto& fixed = fixed_lockfile_locations();
    ASSERT_NE(std::find(fixed.begin(), fixed.end(), lockfile), fixed.end()) << folder << " is a fixed location";
    write_text(lockfile, kLockfile);
    EXPECT_EQ(find_lockfile(), kLockfile) << folder;
    fs::remove(lockfile);
    EXPECT_FALSE(find_lockfile()) << folder << ": no lockfile, no client";
  }
  fs::remove_all("C:\\Riot Games");
}

// The scan finds a process named like the client, wherever it was installed
// (a folder whose name needs UTF-8), and the lockfile beside it.
TEST(ProcessScan, FindsTheClientAndTheLockfileBesideIt) {
  const fs::path folder = fs::path(u8"C:\\Jeux de Zoé\\Riot Games\\League of Legends");
  fs::create_directories(folder);
  const fs::path exe = folder / "LeagueClientUx.exe";
  fs::copy_file(ROOKBOOK_FAKE_CLIENT, exe, fs::copy_options::overwrite_existing);
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION client{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                             &client))
      << GetLastError();

  const auto processes = list_processes();
  const auto found = std::find_if(processes.begin(), processes.end(),
                                  [](const ProcessEntry& p) { return p.name == "LeagueClientUx.exe"; });
  ASSERT_NE(found, processes.end()) << "the Toolhelp snapshot lists the client";
  EXPECT_TRUE(fs::equivalent(found->executable, exe)) << utf8(found->executable);

  EXPECT_FALSE(find_lockfile()) << "a client without its lockfile yet";
  write_text(folder / "lockfile", kLockfile);
  EXPECT_EQ(find_lockfile(), kLockfile);

  TerminateProcess(client.hProcess, 0);
  WaitForSingleObject(client.hProcess, 10000);
  CloseHandle(client.hProcess);
  CloseHandle(client.hThread);
  EXPECT_FALSE(find_lockfile()) << "the client gone, its lockfile is no longer looked for";
  fs::remove_all(u8"C:\\Jeux de Zoé");
}

// The settings file is read from the user's roaming AppData, and the sync
// memory kept, under its lock, in the local one.
TEST(UserFolders, SettingsInRoamingAndSyncMemoryInLocalAppData) {
  const fs::path roaming = known_folder(FOLDERID_RoamingAppData), local = known_folder(FOLDERID_LocalAppData);
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(local.empty());
  const EnvLookup env = process_environment();
  const fs::path settings_file = settings_file_path(env);
  EXPECT_TRUE(fs::equivalent(settings_file.parent_path().parent_path(), roaming)) << utf8(settings_file);
  EXPECT_EQ(settings_file.filename(), "settings.json");

  write_text(settings_file, R"({"auto_sync":true,"server_url":"https://stats.example.org"})");
  const auto settings = load_settings(env);
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_TRUE(settings.value().auto_sync);
  EXPECT_EQ(settings.value().server_url, "https://stats.example.org");

  const fs::path memory = sync_memory_path(settings.value().data_dir);
  ASSERT_TRUE(record_sync(memory, {{"matches", {{{"game_id", 7}}}}}, "2026-12-16T11:00:00Z"));
  EXPECT_TRUE(fs::equivalent(settings.value().data_dir, local / "rookbook")) << settings.value().data_dir;
  EXPECT_TRUE(fs::is_regular_file(local / "rookbook" / "synced.json"));
  EXPECT_TRUE(fs::is_regular_file(local / "rookbook" / "synced.json.lock"));
  EXPECT_EQ(read_sync_memory(memory).games, std::vector<std::int64_t>{7});

  fs::remove_all(settings_file.parent_path());
  fs::remove_all(local / "rookbook");
}

}  // namespace
}  // namespace rookbook
