// The Secret Service through libsecret, loaded when the store is first used:
// a run that never needs the token maps neither libsecret nor GLib, and a
// machine without libsecret simply has no store. Every call is bounded: the
// synchronous calls wait on D-Bus, so each gets a GCancellable that a
// watchdog cancels at the deadline.

#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <libsecret/secret.h>

#include "core/credentials.h"

namespace rookbook {
namespace {

// The schema's name keeps our items apart from every other program's.
const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "com.morvika.tarsenal.token";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The functions used, looked up once in libsecret (and the GLib it loads).
struct Library {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free_password = nullptr;
  decltype(&g_cancellable_new) cancellable_new = nullptr;
  decltype(&g_cancellable_cancel) cancel = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  std::string problem;  // why it could not be loaded

  static const Library& get() {
    static const Library library = load();
    return library;
  }

 private:
  static Library load() {
    Library l;
    // Never closed: GLib cannot be unloaded once its threads run.
    void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      l.problem = "libsecret is not installed";
      return l;
    }
    bool all = true;
    auto find = [&](auto& into, const char* name) {
      into = reinterpret_cast<std::remove_reference_t<decltype(into)>>(dlsym(handle, name));
      all = all && into != nullptr;
    };
    find(l.lookup, "secret_password_lookup_sync");
    find(l.store, "secret_password_store_sync");
    find(l.clear, "secret_password_clear_sync");
    find(l.free_password, "secret_password_free");
    find(l.cancellable_new, "g_cancellable_new");
    find(l.cancel, "g_cancellable_cancel");
    find(l.unref, "g_object_unref");
    find(l.error_free, "g_error_free");
    if (!all) l.problem = "libsecret lacks a function it should have";
    return l;
  }
};

// Runs `call` with a cancellable that is cancelled after `patience`;
// `timed_out` says whether it was.
template <typename Call>
auto bounded(const Library& lib, std::chrono::milliseconds patience, bool& timed_out, Call call) {
  GCancellable* cancellable = lib.cancellable_new();
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, patience, [&] { return done; })) return;
    timed_out = true;
    lib.cancel(cancellable);
  });
  auto result = call(cancellable);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  lib.unref(cancellable);
  return result;
}

// The store's own words, or the wait's end; never the secret.
std::string describe(const Library& lib, GError* error, bool timed_out, std::chrono::milliseconds patience) {
  std::string text = "the Secret Service refused without saying why";
  if (timed_out) {
    text = "the Secret Service did not answer within " + std::to_string(patience.count()) + " ms";
  } else if (error != nullptr && error->message != nullptr) {
    text = "the Secret Service: " + std::string(error->message);
  }
  if (error != nullptr) lib.error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds patience) : patience_(patience) {}

  SecretRead read(std::string_view key) override {
    SecretRead out;
    const Library& lib = Library::get();
    if (!lib.problem.empty()) return unavailable(lib.problem);
    const std::string origin(key);
    GError* error = nullptr;
    bool timed_out = false;
    gchar* found = bounded(lib, patience_, timed_out, [&](GCancellable* c) {
      return lib.lookup(token_schema(), c, &error, "origin", origin.c_str(), nullptr);
    });
    if (error != nullptr) return unavailable(describe(lib, error, timed_out, patience_));
    if (found == nullptr) return out;  // absent
    out.status = SecretRead::Status::kFound;
    out.secret = found;
    lib.free_password(found);  // wiped before it is freed
    return out;
  }

  std::optional<std::string> store(std::string_view key, std::string_view secret) override {
    const Library& lib = Library::get();
    if (!lib.problem.empty()) return lib.problem;
    const std::string origin(key);
    const std::string password(secret);
    const std::string label = "Morvika Tarsenal: access token for " + origin;
    GError* error = nullptr;
    bool timed_out = false;
    const gboolean ok = bounded(lib, patience_, timed_out, [&](GCancellable* c) {
      return lib.store(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), c, &error,
                       "origin", origin.c_str(), nullptr);
    });
    if (!ok) return describe(lib, error, timed_out, patience_);
    return std::nullopt;
  }

  std::optional<std::string> remove(std::string_view key) override {
    const Library& lib = Library::get();
    if (!lib.problem.empty()) return lib.problem;
    const std::string origin(key);
    GError* error = nullptr;
    bool timed_out = false;
    bounded(lib, patience_, timed_out, [&](GCancellable* c) {
      return lib.clear(token_schema(), c, &error, "origin", origin.c_str(), nullptr);
    });
    // False without an error: there was nothing to remove.
    if (error != nullptr) return describe(lib, error, timed_out, patience_);
    return std::nullopt;
  }

 private:
  static SecretRead unavailable(std::string problem) {
    SecretRead out;
    out.status = SecretRead::Status::kUnavailable;
    out.problem = std::move(problem);
    return out;
  }

  std::chrono::milliseconds patience_;
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store(std::chrono::milliseconds patience) {
  return std::make_shared<SecretServiceStore>(patience);
}

}  // namespace rookbook
