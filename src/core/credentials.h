#pragma once
// Secrets kept by the system rather than in the program's files: the Secret
// Service on Linux (credentials_libsecret.cpp), the Credential Manager on
// Windows (credentials_windows.cpp). A secret is kept under a key (the
// community server's origin), so a secret saved for one server is never
// found for another.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rookbook {

struct SecretRead {
  enum class Status { kFound, kAbsent, kUnavailable };
  Status status = Status::kAbsent;
  std::string secret;   // kFound
  std::string problem;  // kUnavailable: why no store answered, never the secret
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual SecretRead read(std::string_view key) = 0;
  // Nothing when kept; otherwise why the store did not take it.
  virtual std::optional<std::string> store(std::string_view key, std::string_view secret) = 0;
  // Nothing when gone (or never there); otherwise why it could not be removed.
  virtual std::optional<std::string> remove(std::string_view key) = 0;
};

// The system's store. Each call waits at most `patience` for it; nothing is
// loaded or asked before the first call.
std::shared_ptr<CredentialStore> system_credential_store(std::chrono::milliseconds patience);

// The wait a call to the system's store is given: long enough for a Secret
// Service started on demand, short enough for a window's start.
inline constexpr std::chrono::milliseconds kCredentialPatience{3000};

}  // namespace rookbook
