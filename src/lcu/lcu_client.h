#pragma once
// Authenticated requests to the League Client's local HTTPS interface.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/fast_json.h"
#include "core/http.h"
#include "core/result.h"
#include "core/tls_trust.h"

namespace rookbook {

struct Settings;

template <typename Document>
struct LcuReplyOf {
  std::optional<Document> document;  // set on success
  HttpFailure failure;
  bool ok() const { return document.has_value(); }
};
using LcuReply = LcuReplyOf<nlohmann::json>;
// An element of a document the caller holds.
using LcuElementReply = LcuReplyOf<JsonElement>;

// One command call's client: its requests go one after another over one connection.
class LcuClient {
 public:
  LcuClient(std::string base_url, std::string authorization, const Settings& settings, std::stop_token stop);

  // GET base_url + path with the Basic authorization. Any status counts:
  // a body that parses as JSON is the answer.
  LcuReply get_json(std::string_view path);
  // The same for the large documents (match lists, game details), read by
  // the fast parser with the same rules into `into`, whose buffers are reused.
  LcuElementReply get_document(std::string_view path, FastParser& parser, FastDocument& into);

 private:
  // The body of a completed exchange; nothing, with `failure` set, otherwise.
  std::optional<std::string> fetch(std::string_view path, HttpFailure& failure);

  HttpSession http_;
  std::string base_url_;
  std::vector<std::string> headers_;  // just the authorization; never logged
  std::string setup_error_;
};

// Finds and parses the lockfile and opens a client; fails with
// `not_found` or the unreadable-lockfile error.
Result<std::unique_ptr<LcuClient>> open_lcu_client(const ErrorText& not_found, const Settings& settings,
                                                   std::stop_token stop);

// A command's client together with the signed-in player's summoner document:
// the opening that get_profile and get_match_history share, with their error
// texts for a missing or unparsable lockfile and a failed request.
struct SummonerSession {
  std::unique_ptr<LcuClient> client;
  nlohmann::json summoner;
};
Result<SummonerSession> open_summoner_session(const Settings& settings, std::stop_token stop);

// The League Client's root certificate authority, compiled in.
std::string_view bundled_lcu_root_ca();

// The trust of the League Client's link: the authority the settings name
// (their file, else the compiled-in one) alone, no host check (always
// 127.0.0.1, which its certificate does not name), no date check, and SHA-1
// accepted under it. Nothing, with `error` set, when the file cannot be read.
std::optional<TlsTrust> lcu_trust(const Settings& settings, std::string& error);

}  // namespace rookbook
