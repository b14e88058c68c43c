#include "app/settings_commands.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "core/credentials.h"
#include "core/files.h"
#include "core/settings_holder.h"

namespace rookbook {
namespace {

// Far above any real access token, well below what a server takes as one header.
constexpr std::size_t kMaxTokenBytes = 4096;
// An origin is a scheme, a host name of at most 253 characters and a port.
constexpr std::size_t kMaxServerUrlBytes = 300;
// Another change holds the file for a moment at most: a read, a store's answer, a write.
constexpr std::chrono::milliseconds kFileLockPatience{10000};

const char* source_name(SettingSource source) {
  switch (source) {
    case SettingSource::kEnvironment: return "environment";
    case SettingSource::kFile: return "file";
    case SettingSource::kStore: return "store";
    case SettingSource::kDefault: break;
  }
  return "default";
}

Error refused(std::string text) { return {ErrorKind::kConfiguration, std::move(text)}; }
Error wrong_type(const char* setting, const char* wanted) {
  return {ErrorKind::kArgument, std::string("The setting ") + setting + " must be " + wanted};
}
Error from_environment(const char* setting, const char* variable) {
  return refused(std::string("The setting ") + setting + " is set by the environment variable " + variable +
                 " and cannot be changed here");
}

// What a call asks to change, checked whole before anything is written.
struct Change {
  std::optional<std::string> server_url;    // "" for none
  bool server_url_to_default = false;       // null: the member leaves the file
  std::optional<std::string> token;         // "" removes it
  std::optional<bool> auto_sync;
};

Result<Change> check_change(const std::optional<nlohmann::json>& server_url, const std::optional<nlohmann::json>& token,
                            const std::optional<nlohmann::json>& auto_sync, const Settings& now) {
  using R = Result<Change>;
  Change c;
  if (server_url) {
    if (now.sources.server_url == SettingSource::kEnvironment) {
      return R::failure(from_environment("server_url", "ROOKBOOK_SERVER_URL"));
    }
    if (server_url->is_null()) {
      c.server_url_to_default = true;
    } else if (!server_url->is_string()) {
      return R::failure(wrong_type("server_url", "text or null"));
    } else {
      const auto& text = server_url->get_ref<const std::string&>();
      if (text.size() > kMaxServerUrlBytes) return R::failure(refused("The setting server_url is too long"));
      auto checked = check_server_url("server_url", text);
      if (!checked.ok()) return R::failure(checked.error_info());
      c.server_url = std::move(checked).value();
    }
  }
  if (token) {
    if (now.sources.server_token == SettingSource::kEnvironment) {
      return R::failure(from_environment("token", "ROOKBOOK_SERVER_TOKEN"));
    }
    if (token->is_null()) {
      c.token = std::string();
    } else if (!token->is_string()) {
      return R::failure(wrong_type("token", "text or null"));
    } else {
      const auto& text = token->get_ref<const std::string&>();
      if (text.size() > kMaxTokenBytes) {
        return R::failure(refused("The setting token is longer than " + std::to_string(kMaxTokenBytes) + " bytes"));
      }
      if (const char* problem = token_problem(text)) return R::failure(refused(std::string("The setting token ") + problem));
      c.token = text;
    }
  }
  if (auto_sync) {
    if (now.sources.auto_sync == SettingSource::kEnvironment) {
      return R::failure(from_environment("auto_sync", "ROOKBOOK_AUTO_SYNC"));
    }
    if (!auto_sync->is_boolean()) return R::failure(wrong_type("auto_sync", "true or false"));
    c.auto_sync = auto_sync->get<bool>();
  }
  return R::success(std::move(c));
}

// The file's token member applies to `origin`: saved for it, or for no server in particular.
bool file_token_for(const nlohmann::json& doc, const std::string& origin) {
  if (!doc.contains("server_token")) return false;
  const auto it = doc.find("server_token_origin");
  return it == doc.end() || (it->is_string() && it->get_ref<const std::string&>() == origin);
}

void drop_file_token(nlohmann::json& doc) {
  doc.erase("server_token");
  doc.erase("server_token_origin");
}

}  // namespace

std::string settings_document(const Settings& s) {
  nlohmann::ordered_json doc;
  doc["server_url"] = s.server_url.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s.server_url);
  doc["token_set"] = !s.server_token.empty();
  doc["auto_sync"] = s.auto_sync;
  doc["token_storage"] = s.token_storage == TokenStorage::kStore ? "store" : "file";
  doc["sources"] = {{"server_url", source_name(s.sources.server_url)},
                    {"server_token", source_name(s.sources.server_token)},
                    {"auto_sync", source_name(s.sources.auto_sync)}};
  doc["problems"] = s.problems;
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandOutput get_settings(const CommandContext& context) {
  return CommandOutput::success(settings_document(context.settings));
}

CommandOutput set_settings(std::optional<nlohmann::json> server_url, std::optional<nlohmann::json> token,
                           std::optional<nlohmann::json> auto_sync, const CommandContext& context) {
  SettingsHolder* holder = context.settings_holder;
  if (holder == nullptr) return CommandOutput::failure(refused("The settings cannot be changed in this run"));
  std::lock_guard one_change(holder->change_lock());
  // Checked against the settings as they are now, not as this call began.
  const std::shared_ptr<const Settings> now = holder->current();
  auto checked = check_change(server_url, token, auto_sync, *now);
  if (!checked.ok()) return CommandOutput::failure(checked.error_info());
  const Change change = std::move(checked).value();

  const std::string& old_origin = now->server_url;
  std::string new_origin = old_origin;
  if (change.server_url) {
    new_origin = *change.server_url;
  } else if (change.server_url_to_default) {
    auto built_in = check_server_url("ROOKBOOK_SERVER_URL", built_in_server_url());
    if (!built_in.ok()) return CommandOutput::failure(built_in.error_info());
    new_origin = std::move(built_in).value();
  }
  if (change.token && !change.token->empty() && new_origin.empty()) {
    return CommandOutput::failure(refused("The community server's address is needed before its token"));
  }

  const std::string path = settings_file_path(holder->environment());
  if (path.empty()) return CommandOutput::failure(refused("No folder for the settings file is known (set HOME)"));
  const std::filesystem::path file(path);
  std::string error;
  if (!make_private_folder(file.parent_path(), error)) {
    return CommandOutput::failure(refused("The settings file " + path + " could not be written: " + error));
  }
  // The window and a run of --invoke may change the settings at once: each
  // change reads and replaces the file whole, one after the other.
  const auto lock = FileLock::acquire(path + ".lock", kFileLockPatience, error);
  if (!lock) return CommandOutput::failure(refused("The settings could not be changed: " + error));
  auto read = read_settings_document(path);
  // A damaged file is the player's to look at: never replaced unseen.
  if (!read.ok()) return CommandOutput::failure(read.error_info());
  nlohmann::json doc = std::move(read).value();
  const nlohmann::json before = doc;

  if (change.server_url) {
    doc["server_url"] = *change.server_url;
  } else if (change.server_url_to_default) {
    doc.erase("server_url");
  }
  // A token kept in the file for no server in particular belongs to the old
  // address from now on: it never travels to the new one.
  if (new_origin != old_origin && !old_origin.empty() && doc.contains("server_token") &&
      !doc.contains("server_token_origin")) {
    doc["server_token_origin"] = old_origin;
  }

  // Everything is checked: from here on the changes are made.
  CredentialStore* store = holder->credentials();
  if (change.token && change.token->empty()) {
    // A store that does not answer holds nothing to remove.
    if (store != nullptr) (void)store->remove(new_origin);
    if (file_token_for(doc, new_origin)) drop_file_token(doc);
  } else if (change.token) {
    const bool kept = store != nullptr && !store->store(new_origin, *change.token);
    if (kept) {
      // Moved into the store: no copy stays behind in the file.
      if (file_token_for(doc, new_origin)) drop_file_token(doc);
    } else {
      // No store answers: the file, private to the user, keeps it for this server alone.
      doc["server_token"] = *change.token;
      doc["server_token_origin"] = new_origin;
    }
  }
  if (change.auto_sync) doc["auto_sync"] = *change.auto_sync;

  if (doc != before) {
    if (!write_file_atomically(file, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", error)) {
      return CommandOutput::failure(refused("The settings file " + path + " could not be written: " + error));
    }
  }
  auto next = holder->reload();
  if (!next.ok()) return CommandOutput::failure(next.error_info());
  return CommandOutput::success(settings_document(*next.value()));
}

}  // namespace rookbook
