// The server speaking HTTPS itself, as a real process on 127.0.0.1, with a
// throwaway self-signed certificate made here: clients that trust it are
// served, others refused before they send anything; what is not TLS, or too
// slow for the handshake, is cut off while the server goes on serving.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/http.h"
#include "server/games.h"
#include "server/logged_server.h"
#include "support/server_process.h"

namespace rookbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Finished;
using testing_support::LoggedServer;
using testing_support::RawConnection;

// A new EC P-256 key.
EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

std::string pem_of_key(EVP_PKEY* key, const char* passphrase = nullptr) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (passphrase != nullptr) {
    PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), passphrase, static_cast<int>(std::strlen(passphrase)),
                                  nullptr, nullptr);
  } else {
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

// A self-signed certificate for 127.0.0.1 (by address), valid for a day.
std::string self_signed_certificate(EVP_PKEY* key) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] :
       {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  X509_free(cert);
  return pem;
}

// Whether a TLS handshake with 127.0.0.1:port succeeds with a client that
// speaks only the versions from `min` to `max` (no certificate check: only
// the protocol is looked at here).
bool handshake_with(int port, int min_version, int max_version) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, min_version);
  SSL_CTX_set_max_proto_version(ctx, max_version);
  // Level 0, so that this client offers the old versions at all.
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  RawConnection connection(port);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, connection.fd());
  const bool ok = SSL_connect(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return ok;
}

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("rookbook-tls-");
    db_ = dir_ / "group.db";
    log_ = dir_ / "server.err";
    key_ = new_key();
    other_key_ = new_key();
    certificate_pem_ = self_signed_certificate(key_);
    write_private(dir_ / "cert.pem", certificate_pem_);
    write_private(dir_ / "key.pem", pem_of_key(key_));
    write_private(dir_ / "other-key.pem", pem_of_key(other_key_));
    write_private(dir_ / "locked-key.pem", pem_of_key(key_, "a passphrase"));
    write_private(dir_ / "garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    const Finished added = admin({"--db", db_.string(), "token", "add", "alice"});
    ASSERT_EQ(added.status, 0) << added.err;
    token_ = added.out.substr(0, added.out.find('\n'));
  }
  void TearDown() override {
    server_.reset();
    EVP_PKEY_free(key_);
    EVP_PKEY_free(other_key_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void write_private(const fs::path& file, const std::string& text) {
    testing_support::write_text(file, text);
    chmod(file.c_str(), 0600);
  }
  // The program run to its end, or cut off after 10 s should it serve.
  Finished admin(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "10", ROOKBOOK_SERVER_EXE});
    return testing_support::run_to_end(args, dir_);
  }
  void start(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(),
                 {"--tls-certificate", (dir_ / "cert.pem").string(), "--tls-key", (dir_ / "key.pem").string()});
    server_ = std::make_unique<LoggedServer>(ROOKBOOK_SERVER_EXE, db_, log_, std::move(extra));
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_->port()); }

  // GET /api/stats over HTTPS, trusting the throwaway certificate alone.
  HttpResponse trusted_stats() {
    HttpSession http({});
    http.trust(TlsTrust{certificate_pem_});
    return http.get(origin() + "/api/stats", {"Authorization: Bearer " + token_});
  }

  fs::path dir_, db_, log_;
  EVP_PKEY* key_ = nullptr;
  EVP_PKEY* other_key_ = nullptr;
  std::string certificate_pem_;
  std::string token_;
  std::unique_ptr<LoggedServer> server_;
};

TEST_F(Tls, AClientTrustingTheCertificateIsServed) {
  start();
  const HttpResponse r = trusted_stats();
  ASSERT_TRUE(r.completed()) << r.failure->description;
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["total_games"], 0);

  // Uploads too, on the same connection or another.
  HttpSession http({});
  http.trust(TlsTrust{certificate_pem_});
  const HttpResponse synced =
      http.post(origin() + "/api/sync", {"Content-Type: application/json", "Authorization: Bearer " + token_},
                testing_support::upload({testing_support::game(1, testing_support::five_against_five("T"))}).dump());
  EXPECT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(json::parse(trusted_stats().body)["total_games"], 1);
  EXPECT_NE(testing_support::read_text(log_).find("on https://127.0.0.1:"), std::string::npos);
}

TEST_F(Tls, TheSystemsTrustRefusesTheThrowawayCertificate) {
  start();
  HttpSession http({});
  const HttpResponse r = http.get(origin() + "/api/stats", {"Authorization: Bearer " + token_});
  ASSERT_FALSE(r.completed());
  EXPECT_FALSE(r.responded());
  EXPECT_TRUE(r.failure->untrusted_certificate) << r.failure->description;
  EXPECT_EQ(trusted_stats().status, 200);
}

TEST_F(Tls, OnlyTls12AndLater) {
  start();
  EXPECT_TRUE(handshake_with(server_->port(), TLS1_2_VERSION, TLS1_2_VERSION));
  EXPECT_TRUE(handshake_with(server_->port(), TLS1_3_VERSION, TLS1_3_VERSION));
  EXPECT_FALSE(handshake_with(server_->port(), TLS1_VERSION, TLS1_1_VERSION));
  EXPECT_EQ(trusted_stats().status, 200);
}

TEST_F(Tls, PlainHttpToTheTlsPortIsClosedAndTheServerGoesOn) {
  start({"--timeout", "5"});
  RawConnection plain(server_->port());
  ASSERT_TRUE(
      plain.send_text("GET /api/stats HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token_ + "\r\n\r\n"));
  const auto got = plain.read_until_closed(std::chrono::seconds(4));
  EXPECT_TRUE(got.closed);
  EXPECT_LT(got.after, std::chrono::seconds(2));  // at once, not at the timeout
  EXPECT_EQ(got.text.find("200"), std::string::npos);
  EXPECT_EQ(trusted_stats().status, 200);
}

// A body too large is answered over TLS as over plain HTTP, before the rest is read.
TEST_F(Tls, ATooLargeUploadIsAnsweredOverTls) {
  start();
  HttpSession http({});
  http.trust(TlsTrust{certificate_pem_});
  const HttpResponse r =
      http.post(origin() + "/api/sync", {"Content-Type: application/json", "Authorization: Bearer " + token_},
                std::string(3 << 20, ' '));
  EXPECT_EQ(r.status, 413) << (r.failure ? r.failure->description : r.body);
  EXPECT_EQ(trusted_stats().status, 200);
}

// A client that stalls in the handshake holds its connection no longer than the timeout.
TEST_F(Tls, AStalledHandshakeIsCutOffAtTheTimeout) {
  start({"--timeout", "2"});
  // Nothing at all, and the first bytes of a ClientHello and no more.
  RawConnection silent(server_->port());
  RawConnection partial(server_->port());
  ASSERT_TRUE(partial.send_text(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
  for (RawConnection* c : {&silent, &partial}) {
    const auto got = c->read_until_closed(std::chrono::seconds(8));
    EXPECT_TRUE(got.closed);
    EXPECT_LT(got.after, std::chrono::seconds(5));
  }
  EXPECT_EQ(trusted_stats().status, 200);
}

TEST_F(Tls, UnusableCertificatesAndKeysStopTheStart) {
  const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
  const std::string missing = (dir_ / "missing.pem").string();
  const struct {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--tls-certificate", cert}, "TLS takes both a certificate and its key"},
      {{"--tls-key", key}, "TLS takes both a certificate and its key"},
      {{"--tls-certificate", missing, "--tls-key", key}, "the TLS certificate " + missing + " cannot be used"},
      {{"--tls-certificate", (dir_ / "garbage.pem").string(), "--tls-key", key}, "cannot be used"},
      {{"--tls-certificate", key, "--tls-key", key}, "the TLS certificate " + key + " cannot be used"},
      {{"--tls-certificate", cert, "--tls-key", missing}, "the TLS key " + missing + " cannot be used"},
      {{"--tls-certificate", cert, "--tls-key", cert}, "the TLS key " + cert + " cannot be used"},
      {{"--tls-certificate", cert, "--tls-key", (dir_ / "locked-key.pem").string()}, "cannot be used"},
      {{"--tls-certificate", cert, "--tls-key", (dir_ / "other-key.pem").string()},
       "the TLS key " + (dir_ / "other-key.pem").string() + " does not belong to the certificate " + cert},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--db", db_.string(), "serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Finished f = admin(args);
    const std::string shown = c.options.size() > 1 ? c.options[1] + " " + c.options.back() : c.options[0];
    EXPECT_EQ(f.status, 1) << shown << "\n" << f.err;
    EXPECT_EQ(f.out, "") << shown;  // never ready
    EXPECT_NE(f.err.find(c.says), std::string::npos) << shown << "\n" << f.err;
    EXPECT_EQ(f.err.find("PRIVATE KEY"), std::string::npos) << f.err;
  }
  // The same from a configuration file.
  testing_support::write_text(dir_ / "server.conf", "tls-certificate = " + cert + "\n");
  const Finished f =
      admin({"--db", db_.string(), "serve", "--listen", "127.0.0.1:0", "--config", (dir_ / "server.conf").string()});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.err.find("TLS takes both a certificate and its key"), std::string::npos) << f.err;
}

// The app itself, pointed at the server over HTTPS that it does not trust:
// it says so, and never gets as far as sending its token.
TEST_F(Tls, TheAppRefusesAnUntrustedCertificate) {
  if (!fs::exists(ROOKBOOK_EXE)) GTEST_SKIP() << "built without the program";
  start();
  // The server logs its start just after "ready".
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (testing_support::read_text(log_).find("serving") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string before = testing_support::read_text(log_);
  ASSERT_NE(before.find("serving"), std::string::npos);
  const std::string env = "env -u ROOKBOOK_SERVER_TOKEN XDG_CONFIG_HOME='" + dir_.string() + "' XDG_DATA_HOME='" +
                          dir_.string() + "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/rookbook-bus " +
                          "ROOKBOOK_SERVER_URL=" + origin() + " ROOKBOOK_SERVER_TOKEN=" + token_ + " ";
  FILE* p = popen((env + "'" ROOKBOOK_EXE "' --invoke fetch_server_stats 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) said.append(buf, n);
  const int status = pclose(p);
  EXPECT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << said;
  EXPECT_NE(said.find("shows a certificate this computer does not trust"), std::string::npos) << said;
  EXPECT_EQ(said.find(token_), std::string::npos);
  // The handshake failed, so no request reached the server: its log is as it was.
  EXPECT_EQ(testing_support::read_text(log_), before);
  EXPECT_EQ(trusted_stats().status, 200);
}

}  // namespace
}  // namespace rookbook
