// The Windows Credential Manager: one generic credential per server origin,
// named "rookbook:ORIGIN", kept for this user on this machine. The calls are
// local and answer at once, so no wait needs bounding.

#include <windows.h>
#include <wincred.h>

#include "core/credentials.h"
#include "core/text_windows.h"

namespace rookbook {
namespace {

// The Credential Manager's bound on one secret.
constexpr std::size_t kMaxBlobBytes = CRED_MAX_CREDENTIAL_BLOB_SIZE;

std::wstring target_name(std::string_view key) { return widen("rookbook:" + std::string(key)); }

// The verb in `what` completes the sentence: "read" with code 5 gives "the Credential Manager
// could not read the token (error 5)".
std::string system_error(const char* what, DWORD code) {
  return std::string("the Credential Manager could not ") + what + " the token (error " + std::to_string(code) + ")";
}

class CredentialManagerStore final : public CredentialStore {
 public:
  SecretRead read(std::string_view key) override {
    SecretRead out;
    const std::wstring target = target_name(key);
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      // Fetched at once, before another system call can overwrite the thread's last error.
      const DWORD code = GetLastError();
      // Nothing saved for this key is an ordinary answer, so `out` keeps its default kAbsent and
      // carries no problem text.
      if (code == ERROR_NOT_FOUND) return out;
      out.status = SecretRead::Status::kUnavailable;
      out.problem = system_error("read", code);
      return out;
    }
    const auto* blob = reinterpret_cast<const char*>(found->CredentialBlob);
    out.status = SecretRead::Status::kFound;
    // The blob has a length and no promised terminator, so the size is passed along. An empty blob
    // still counts as found, with an empty secret.
    out.secret.assign(blob, blob == nullptr ? 0 : found->CredentialBlobSize);
    // Wiped after the copy and before CredFree, so the token does not linger in released memory.
    SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    CredFree(found);
    return out;
  }

  std::optional<std::string> store(std::string_view key, std::string_view secret) override {
    if (secret.size() > kMaxBlobBytes) return std::string("the token is too long for the Credential Manager");
    // CREDENTIALW takes non-const pointers, hence these writable copies; they have to outlive the
    // CredWriteW call.
    std::wstring target = target_name(key);
    std::wstring user = L"rookbook";
    std::string blob(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Keeps the credential past the end of this logon session, so a later run can read it.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user.data();
    // A credential already saved under the same target and type is replaced.
    const BOOL ok = CredWriteW(&credential, 0);
    // Saved before the wipe and the message building; it has meaning only when `ok` is false.
    const DWORD code = GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    if (!ok) return system_error("keep", code);
    return std::nullopt;
  }

  std::optional<std::string> remove(std::string_view key) override {
    const std::wstring target = target_name(key);
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return std::nullopt;
    const DWORD code = GetLastError();
    // Already gone is what the caller wanted, so it counts as success.
    if (code == ERROR_NOT_FOUND) return std::nullopt;
    return system_error("remove", code);
  }
};

}  // namespace

// The store holds no state of its own, so separate instances see the same saved credentials.
std::shared_ptr<CredentialStore> system_credential_store(std::chrono::milliseconds) {
  return std::make_shared<CredentialManagerStore>();
}

}  // namespace rookbook
