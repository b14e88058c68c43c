#include "common/test_tls.h"

#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace standin {
namespace {

EVP_PKEY* new_key(bool rsa) {
  EVP_PKEY* key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Whether an ECDSA signature's r and s both take the curve's full 32 bytes.
// Wine's crypt32 rejects a P-256 signature whose r or s is shorter (about one
// signature in 128): the Windows tests under Wine would then refuse a good
// chain, as real Windows does not. A certificate is signed again until its
// signature has full-width numbers (ECDSA signs with a fresh nonce each time).
bool full_width_signature(const X509* cert) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  const unsigned char* der = ASN1_STRING_get0_data(signature);
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature));
  if (sig == nullptr) return true;  // not ECDSA
  const bool full = BN_num_bytes(ECDSA_SIG_get0_r(sig)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(sig)) == 32;
  ECDSA_SIG_free(sig);
  return full;
}

X509* new_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, long from, long to,
               bool sha1) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), to);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert;
  if (issuer == nullptr) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    // Like the real client's, the SHA-1 leaf names no host of the loopback address.
    if (!sha1) add_ext(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  add_ext(cert, signer, NID_subject_key_identifier, "hash");
  EVP_PKEY* signing_key = issuer_key != nullptr ? issuer_key : key;
  const bool ecdsa = EVP_PKEY_base_id(signing_key) == EVP_PKEY_EC;
  for (int attempt = 0; attempt < 64; ++attempt) {
    X509_sign(cert, signing_key, sha1 ? EVP_sha1() : EVP_sha256());
    if (!ecdsa || full_width_signature(cert)) break;
  }
  return cert;
}

}  // namespace

TlsIdentity make_tls_identity(const std::string& ca_name, bool expired, const std::string& ca_dir, bool sha1) {
  constexpr long kDay = 24 * 3600;
  TlsIdentity id;
  const std::string cert_path = ca_dir + "/ca.pem", key_path = ca_dir + "/ca.key";
  if (!ca_dir.empty()) {
    FILE* c = std::fopen(cert_path.c_str(), "r");
    FILE* k = std::fopen(key_path.c_str(), "r");
    if (c != nullptr && k != nullptr) {
      id.ca_cert = PEM_read_X509(c, nullptr, nullptr, nullptr);
      id.ca_key = PEM_read_PrivateKey(k, nullptr, nullptr, nullptr);
    }
    if (c != nullptr) std::fclose(c);
    if (k != nullptr) std::fclose(k);
  }
  if (id.ca_cert == nullptr || id.ca_key == nullptr) {
    id.ca_key = new_key(sha1);
    id.ca_cert = new_cert(id.ca_key, ca_name, nullptr, nullptr, -400 * kDay, 3650 * kDay, sha1);
    if (!ca_dir.empty()) {
      FILE* c = std::fopen(cert_path.c_str(), "w");
      FILE* k = std::fopen(key_path.c_str(), "w");
      if (c != nullptr) PEM_write_X509(c, id.ca_cert);
      if (k != nullptr) PEM_write_PrivateKey(k, id.ca_key, nullptr, nullptr, 0, nullptr, nullptr);
      if (c != nullptr) std::fclose(c);
      if (k != nullptr) std::fclose(k);
    }
  }
  id.server_key = new_key(sha1);
  const std::string leaf_name = sha1 ? "rclient" : "127.0.0.1";
  id.server_cert = expired
                       ? new_cert(id.server_key, leaf_name, id.ca_cert, id.ca_key, -730 * kDay, -365 * kDay, sha1)
                       : new_cert(id.server_key, leaf_name, id.ca_cert, id.ca_key, -kDay, 365 * kDay, sha1);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, id.ca_cert);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  id.ca_pem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return id;
}

}  // namespace standin
