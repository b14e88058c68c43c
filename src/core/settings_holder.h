#pragma once
// The running program's settings: one snapshot at a time, replaced whole when
// the player changes a setting. Each call takes the snapshot current when it
// starts and keeps it to its end; later calls see the new one.

#include <memory>
#include <mutex>

#include "core/result.h"
#include "core/settings.h"

namespace rookbook {

class CredentialStore;

class SettingsHolder {
 public:
  // Reads the settings as the program starts, with the environment's token
  // as it is now (see remember_token).
  // `problems` says what this read, and each read after a change, does with
  // a value it cannot use.
  static Result<std::unique_ptr<SettingsHolder>> load(const EnvLookup& env,
                                                      std::shared_ptr<CredentialStore> credentials,
                                                      SettingsProblems problems = SettingsProblems::kStop);

  std::shared_ptr<const Settings> current() const;
  // Reads the settings again (after a change) and makes them current; the
  // snapshot stays as it was when they cannot be read.
  Result<std::shared_ptr<const Settings>> reload();

  const EnvLookup& environment() const { return env_; }
  // Nothing when this run does not use the credential store.
  CredentialStore* credentials() const { return credentials_.get(); }
  // Held by whoever changes the settings, one change at a time.
  std::mutex& change_lock() { return change_; }

 private:
  SettingsHolder(EnvLookup env, std::shared_ptr<CredentialStore> credentials, SettingsProblems problems,
                 Settings initial);

  EnvLookup env_;
  SettingsProblems problems_;
  std::shared_ptr<CredentialStore> credentials_;
  mutable std::mutex snapshot_lock_;
  std::shared_ptr<const Settings> snapshot_;
  std::mutex change_;
};

}  // namespace rookbook
