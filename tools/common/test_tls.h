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

// `expired`: the server certificate's validity ended a year ago.
TlsIdentity make_tls_identity(const std::string& ca_name, bool expired);

}  // namespace standin
