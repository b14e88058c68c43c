#include "lcu/lcu_client.h"

#include "core/files.h"
#include "core/json_document.h"
#include "core/settings.h"
#include "lcu/errors.h"
#include "lcu/lockfile.h"

namespace rookbook {

// A few certificates take a few KiB; the largest system bundles stay under a quarter of this.
constexpr std::size_t kMaxAuthorityFileBytes = 1 << 20;

std::optional<TlsTrust> lcu_trust(const Settings& settings, std::string& error) {
  TlsTrust trust;
  if (settings.lcu_ca_file.empty()) {
    trust.pinned_roots_pem = std::string(bundled_lcu_root_ca());
  } else if (FileRead read = read_regular_file(settings.lcu_ca_file, kMaxAuthorityFileBytes); read.ok()) {
    trust.pinned_roots_pem = std::move(read.text);
  } else {
    error = "the certificate authority file " + settings.lcu_ca_file + " could not be read";
    return std::nullopt;
  }
  trust.check_host = false;
  // The client's own local certificates have outlived their dates in the
  // field, and a pinned private root on the loopback gains nothing from the
  // time check.
  trust.check_dates = false;
  // The client's authority signs with SHA-1, and nothing promises its leaf a
  // stronger digest. On this link the trust comes from the pinned root, not
  // from the digest: the authority signs nothing an attacker chooses, so a
  // collision has nothing to work with.
  trust.accept_weak_digest = true;
  return trust;
}

LcuClient::LcuClient(std::string base_url, std::string authorization, const Settings& settings, std::stop_token stop)
    : http_(std::move(stop), {}, base_url), base_url_(std::move(base_url)), headers_{"Authorization: " + std::move(authorization)} {
  if (auto trust = lcu_trust(settings, setup_error_)) http_.trust(std::move(*trust));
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

Result<std::unique_ptr<LcuClient>> open_lcu_client(const ErrorText& not_found, const Settings& settings,
                                                   std::stop_token stop) {
  using R = Result<std::unique_ptr<LcuClient>>;
  const auto text = find_lockfile();
  if (!text) return R::failure(not_found);
  const auto info = parse_lockfile(*text);
  if (!info) return R::failure(errors::kLockfileUnreadable);
  return R::success(std::make_unique<LcuClient>(base_url(*info), authorization(*info), settings, std::move(stop)));
}

Result<SummonerSession> open_summoner_session(const Settings& settings, std::stop_token stop) {
  using R = Result<SummonerSession>;
  auto client = open_lcu_client(errors::kClientNotFound, settings, std::move(stop));
  if (!client.ok()) return R::failure(client.error_info());
  LcuReply reply = client.value()->get_json("/lol-summoner/v1/current-summoner");
  if (!reply.ok()) return R::failure(errors::request_failed(errors::kRequest, reply.failure));
  return R::success({std::move(client).value(), std::move(*reply.document)});
}

}  // namespace rookbook
