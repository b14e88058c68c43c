#pragma once
// Which certificates a TLS link accepts, told once for every backend
// (OpenSSL under libcurl and Beast here), each of which applies it itself.

#include <optional>
#include <string>

namespace rookbook {

struct TlsTrust {
  // The only authorities trusted, as PEM text (no system store then); unset:
  // the system's trust.
  std::optional<std::string> pinned_roots_pem;
  // The certificate names the host connected to.
  bool check_host = true;
  // Every certificate of the chain is within its dates.
  bool check_dates = true;
  // A chain to a pinned root is accepted whatever digest signs it, SHA-1
  // included; every other fault still refuses it.
  bool accept_weak_digest = false;
};

}  // namespace rookbook
