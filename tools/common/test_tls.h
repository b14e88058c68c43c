#pragma once
// A throw-away certificate authority and server certificate for the stand-in
// services, made at start so no key material is kept in the repository.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace standin {

struct TlsIdentity {
  EVP_PKEY* ca_key = nullptr;
  X509* ca_cert = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* server_cert = nullptr;
  std::string ca_pem;
};

// `expired`: the server certificate's validity ended a year ago. With a
// `ca_dir`, the authority is read from ca_dir/ca.pem and ca_dir/ca.key when
// they exist, and written there when they do not, so that restarts keep it.
// `sha1`: made the way the League Client's own authority is (RSA 2048,
// self-signed with SHA-1), with a leaf signed with SHA-1 that names no host
// of the loopback address; otherwise P-256 keys and SHA-256.
TlsIdentity make_tls_identity(const std::string& ca_name, bool expired, const std::string& ca_dir = "",
                              bool sha1 = false);

}  // namespace standin
