/*
 * Answers requests for match lists and game details from three sources: games that ended while
 * running, scenario files read at each request, and a history generated once in the constructor.
 * match_list takes the file or a generated page and puts ended games in front, while game tries
 * ended, file and generated details in turn. The generated texts stay unchanged after construction
 * and are read without the mutex; ended games, the next id, the phase and the sign-in flag are
 * touched only under it.
 */
#include "lcu_sim/games.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "common/service.h"
#include "lcu_sim/history.h"

namespace standin {
namespace {

// The whole number at the start of `text`, as the client reads ids and indexes.
std::optional<long long> leading_number(const std::string& text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Text after the digits is ignored, so "12abc" gives 12; empty text, a leading letter or a
  // number too large for long long gives nothing.
  if (ec != std::errc()) return std::nullopt;
  return n;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// current-summoner.json, read when asked so that a test may change it; an
// empty object when it is missing or not an object.
nlohmann::json summoner(const std::filesystem::path& scenario) {
  const auto text = read_file(scenario / "current-summoner.json");
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
  // as the empty one too.
  auto doc = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json::object();
  return doc.is_object() ? doc : nlohmann::json::object();
}

}  // namespace

Page Page::of(const httplib::Request& req) {
  auto param = [&](const char* key) {
    return req.has_param(key) ? leading_number(req.get_param_value(key)) : std::nullopt;
  };
  Page page;
  page.begin = param("begIndex").value_or(0);
  // The default end follows the begin just read: begIndex=40 alone gives 40 to 60. Negative or
  // reversed bounds pass through here.
  page.end = param("endIndex").value_or(page.begin + kSize);
  return page;
}

Games::Games(std::filesystem::path scenario, int generate_games, int generate_custom)
    : scenario_(std::move(scenario)) {
  if (generate_games <= 0) return;
  auto history = generate_history(summoner(scenario_), generate_games, generate_custom, now_ms());
  for (const auto& g : history.list_games) generated_list_.push_back(g.dump());
  generated_details_ = std::move(history.details);
}

std::string Games::generated_page(const Page& page) const {
  const long long total = static_cast<long long>(generated_list_.size());
  const long long begin = std::clamp(page.begin, 0LL, total);
  // Clamped against begin, not 0, so a reversed range gives an empty page. With 100 games, a
  // request for 90 to 110 yields 90 to 100 and a gameCount of 10.
  const long long end = std::clamp(page.end, begin, total);
  const nlohmann::json player = summoner(scenario_);
  const auto account = player.find("accountId");
  const long long account_id = account != player.end() && account->is_number_integer() ? account->get<long long>() : 0;
  std::string body = R"({"accountId":)" + std::to_string(account_id) +
                     R"(,"games":{"gameBeginDate":"","gameCount":)" + std::to_string(end - begin) +
                     R"(,"gameEndDate":"","gameIndexBegin":)" + std::to_string(begin) +
                     R"(,"gameIndexEnd":)" + std::to_string(end) + R"(,"games":[)";
  for (long long i = begin; i < end; ++i) {
    if (i > begin) body += ',';
    body += generated_list_[static_cast<std::size_t>(i)];
  }
  body += R"(]},"platformId":"EUW1"})";
  return body;
}

std::optional<std::string> Games::match_list(const Page& page) const {
  std::optional<std::string> text = read_file(scenario_ / "matches.json");
  if (!text && generated_list_.empty()) return std::nullopt;
  if (!text) text = generated_page(page);
  std::lock_guard lock(mutex_);
  if (ended_list_.empty()) return text;
  auto list = nlohmann::ordered_json::parse(*text, nullptr, false);
  // Points into list, so inserting through it changes the document dumped below. The array may sit
  // at games.games or directly at games; with any other shape the text is returned untouched.
  nlohmann::ordered_json* games = nullptr;
  if (list.is_object() && list.contains("games")) {
    auto& outer = list["games"];
    if (outer.is_object() && outer.contains("games") && outer["games"].is_array()) games = &outer["games"];
    else if (outer.is_array()) games = &outer;
  }
  if (games == nullptr) return text;
  // Goes from oldest to newest, since each insert at the front pushes the previous one back.
  for (auto it = ended_list_.rbegin(); it != ended_list_.rend(); ++it) {
    games->insert(games->begin(), nlohmann::ordered_json::parse(*it));
  }
  while (games->size() > static_cast<std::size_t>(page.size())) games->erase(games->end() - 1);
  return list.dump();
}

std::optional<std::string> Games::game(const std::string& id) const {
  const std::optional<long long> number = leading_number(id);
  if (number) {
    std::lock_guard lock(mutex_);
    if (const auto it = ended_details_.find(*number); it != ended_details_.end()) return it->second;
  }
  if (auto text = read_file(scenario_ / "games" / (id + ".json"))) return text;
  if (number) {
    if (const auto it = generated_details_.find(*number); it != generated_details_.end()) return it->second;
  }
  return std::nullopt;
}

void Games::end_game() {
  const long long now = now_ms();
  // One game of which one is custom: the generator writes details for custom games only, so this
  // guarantees the entry read below.
  auto one = generate_history(summoner(scenario_), 1, 1, now);
  auto game = one.list_games.at(0);
  auto detail = nlohmann::ordered_json::parse(one.details.begin()->second);
  std::lock_guard lock(mutex_);
  const long long id = next_game_id_++;
  game["gameId"] = id;
  // Replaces the generator's start time so that the game ends now: one of 1800 seconds started
  // 1,800,000 ms ago. The list entry and the detail must agree on id and time.
  game["gameCreation"] = now - static_cast<long long>(game["gameDuration"].get<int>()) * 1000;
  detail["gameId"] = id;
  detail["gameCreation"] = game["gameCreation"];
  ended_list_.insert(ended_list_.begin(), game.dump());
  ended_details_[id] = detail.dump();
}

std::string Games::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

void Games::set_phase(const std::string& phase) {
  std::lock_guard lock(mutex_);
  phase_ = phase;
}

bool Games::signed_in() const {
  std::lock_guard lock(mutex_);
  return signed_in_;
}

void Games::set_signed_in(bool signed_in) {
  std::lock_guard lock(mutex_);
  signed_in_ = signed_in;
}

}  // namespace standin
