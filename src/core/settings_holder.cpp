/*
 * Holds the settings in force as a snapshot that is replaced whole and never edited. load makes
 * the first, current hands it out, and reload swaps in a new one; a reader's shared pointer keeps
 * its snapshot alive and unchanged after a swap.
 */
#include "core/settings_holder.h"

#include <string>
#include <utility>

#include "core/credentials.h"

namespace rookbook {

Result<std::unique_ptr<SettingsHolder>> SettingsHolder::load(const EnvLookup& env,
                                                             std::shared_ptr<CredentialStore> credentials,
                                                             SettingsProblems problems) {
  using R = Result<std::unique_ptr<SettingsHolder>>;
  // Captures the token before it can be erased from the environment; reload uses this same lookup.
  EnvLookup remembered = remember_token(env);
  auto settings = load_settings(remembered, credentials.get(), problems);
  if (!settings.ok()) return R::failure(settings.error_info());
  return R::success(std::unique_ptr<SettingsHolder>(
      new SettingsHolder(std::move(remembered), std::move(credentials), problems, std::move(settings).value())));
}

SettingsHolder::SettingsHolder(EnvLookup env, std::shared_ptr<CredentialStore> credentials,
                               SettingsProblems problems, Settings initial)
    : env_(std::move(env)),
      problems_(problems),
      credentials_(std::move(credentials)),
      snapshot_(std::make_shared<const Settings>(std::move(initial))) {}

std::shared_ptr<const Settings> SettingsHolder::current() const {
  std::lock_guard lock(snapshot_lock_);
  return snapshot_;
}

Result<std::shared_ptr<const Settings>> SettingsHolder::reload() {
  using R = Result<std::shared_ptr<const Settings>>;
  // Runs before the lock is taken, so current does not wait for the file or the credential store.
  // On failure snapshot_ is untouched and readers keep the previous settings.
  auto settings = load_settings(env_, credentials_.get(), problems_);
  if (!settings.ok()) return R::failure(settings.error_info());
  auto next = std::make_shared<const Settings>(std::move(settings).value());
  std::lock_guard lock(snapshot_lock_);
  snapshot_ = next;
  return R::success(std::move(next));
}

}  // namespace rookbook
