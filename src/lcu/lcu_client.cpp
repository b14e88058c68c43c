#include "lcu/lcu_client.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/files.h"
#include "core/http_curl.h"
#include "core/json_document.h"
#include "core/settings.h"
#include "lcu/lockfile.h"

namespace rookbook {
namespace {

// The League Client's own authority signs with SHA-1, and nothing promises
// its leaf a stronger digest. On this link the trust comes from the pinned
// root, not from the digest: the authority signs nothing an attacker chooses,
// so a collision has nothing to work with. A chain whose only fault is its
// digest is accepted; every other fault still refuses it.
int accept_weak_digest_on_pinned_chain(int ok, X509_STORE_CTX* store) {
  if (ok == 0 && X509_STORE_CTX_get_error(store) == X509_V_ERR_CA_MD_TOO_WEAK) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  return ok;
}

}  // namespace

void apply_lcu_chain_rules(SSL_CTX* ctx) {
  // Checked up to the root, but not against the clock: the client's own local
  // certificates have outlived their dates in the field, and a pinned private
  // root on the loopback gains nothing from the time check.
  X509_STORE_set_flags(SSL_CTX_get_cert_store(ctx), X509_V_FLAG_NO_CHECK_TIME);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, accept_weak_digest_on_pinned_chain);
}

// A few certificates take a few KiB; the largest system bundles stay under a quarter of this.
constexpr std::size_t kMaxAuthorityFileBytes = 1 << 20;

std::optional<std::string> lcu_authority(const Settings& settings, std::string& error) {
  if (settings.lcu_ca_file.empty()) return std::string(bundled_lcu_root_ca());
  FileRead read = read_regular_file(settings.lcu_ca_file, kMaxAuthorityFileBytes);
  if (read.ok()) return std::move(read.text);
  error = "the certificate authority file " + settings.lcu_ca_file + " could not be read";
  return std::nullopt;
}

bool pin_lcu_authority(SSL_CTX* ctx, std::string_view pem) {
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
  apply_lcu_chain_rules(ctx);
  return added > 0;
}

namespace {

CURLcode lcu_ssl_context(CURL*, void* ssl_ctx, void*) {
  apply_lcu_chain_rules(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

}  // namespace

LcuClient::LcuClient(std::string base_url, std::string authorization, const Settings& settings, std::stop_token stop)
    : http_(std::move(stop), {}, base_url), base_url_(std::move(base_url)), headers_{"Authorization: " + std::move(authorization)} {
  if (auto pem = lcu_authority(settings, setup_error_)) {
    ca_pem_ = std::move(*pem);
  } else {
    return;
  }
  CURL* c = curl_handle(http_);
  if (c == nullptr) return;  // every request then reports it
  curl_blob blob{ca_pem_.data(), ca_pem_.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);  // only this root: no system bundle, no folder
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // Always 127.0.0.1, which the client's certificate does not name.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, lcu_ssl_context);
}

std::optional<std::string> LcuClient::fetch(std::string_view path, HttpFailure& failure) {
  if (!setup_error_.empty()) {
    failure = {HttpFailure::Kind::kTransport, setup_error_};
    return std::nullopt;
  }
  HttpResponse r = http_.get(base_url_ + std::string(path), headers_);
  if (!r.completed()) {
    failure = std::move(*r.failure);
    return std::nullopt;
  }
  return std::move(r.body);
}

namespace {

template <typename Document>
LcuReplyOf<Document> reply_from(Result<Document> document) {
  LcuReplyOf<Document> reply;
  if (document.ok()) {
    reply.document = std::move(document).value();
  } else {
    reply.failure = {HttpFailure::Kind::kBody, document.error()};
  }
  return reply;
}

}  // namespace

LcuReply LcuClient::get_json(std::string_view path) {
  LcuReply reply;
  const std::optional<std::string> body = fetch(path, reply.failure);
  if (body) reply = reply_from(parse_document(*body));
  return reply;
}

LcuElementReply LcuClient::get_document(std::string_view path, FastParser& parser, FastDocument& into) {
  LcuElementReply reply;
  const std::optional<std::string> body = fetch(path, reply.failure);
  if (body) reply = reply_from(parser.parse_into(*body, into));
  return reply;
}

Result<std::unique_ptr<LcuClient>> open_lcu_client(std::string_view not_found_text, const Settings& settings,
                                                   std::stop_token stop) {
  using R = Result<std::unique_ptr<LcuClient>>;
  const auto text = find_lockfile();
  if (!text) return R::failure(std::string(not_found_text));
  const auto info = parse_lockfile(*text);
  if (!info) return R::failure(std::string(errors::kLockfileUnreadable));
  return R::success(std::make_unique<LcuClient>(base_url(*info), authorization(*info), settings, std::move(stop)));
}

Result<SummonerSession> open_summoner_session(const Settings& settings, std::stop_token stop) {
  using R = Result<SummonerSession>;
  auto client = open_lcu_client(errors::kClientNotFound, settings, std::move(stop));
  if (!client.ok()) return R::failure(client.error());
  LcuReply reply = client.value()->get_json("/lol-summoner/v1/current-summoner");
  if (!reply.ok()) return R::failure(errors::request_failed(errors::kRequest, reply.failure));
  return R::success({std::move(client).value(), std::move(*reply.document)});
}

}  // namespace rookbook
