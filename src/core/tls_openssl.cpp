#include "core/tls_openssl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <string>

namespace rookbook {
namespace {

// A chain whose only fault is its digest is accepted; every other fault still refuses it.
int accept_weak_digest(int ok, X509_STORE_CTX* store) {
  if (ok == 0 && X509_STORE_CTX_get_error(store) == X509_V_ERR_CA_MD_TOO_WEAK) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  return ok;
}

}  // namespace

void apply_chain_rules(SSL_CTX* ctx, const TlsTrust& trust) {
  if (!trust.check_dates) X509_STORE_set_flags(SSL_CTX_get_cert_store(ctx), X509_V_FLAG_NO_CHECK_TIME);
  // Only under the pinned roots: the system's trust keeps OpenSSL's own digest rules.
  if (trust.accept_weak_digest && trust.pinned_roots_pem) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, accept_weak_digest);
}

bool apply_tls_trust(SSL_CTX* ctx, const TlsTrust& trust, std::string_view host) {
  bool loaded = true;
  if (trust.pinned_roots_pem) {
    const std::string& pem = *trust.pinned_roots_pem;
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      added += X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the text reads as an error
    SSL_CTX_set_cert_store(ctx, store);  // the context owns it now
    loaded = added > 0;
  } else {
    loaded = SSL_CTX_set_default_verify_paths(ctx) == 1;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  apply_chain_rules(ctx, trust);
  if (trust.check_host) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    const std::string name(host);
    // An address is matched as an address, any other name as a DNS name.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) {
      loaded = false;
    }
  }
  return loaded;
}

}  // namespace rookbook
