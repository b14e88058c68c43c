#pragma once
// The stand-in client's games: the match history it serves, from the
// scenario's documents, from a generated history (--generate) and from games
// that end while it runs (/_test/end-game), the gameflow phase, and whether
// the player has signed in yet.
// Safe to use from every request's thread.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

namespace standin {

// The part of the match list a request asks for: games begIndex up to, not
// including, endIndex; a page of 20 from begIndex when unsaid or unreadable.
struct Page {
  static constexpr long long kSize = 20;
  long long begin = 0;
  long long end = begin + kSize;

  long long size() const { return end > begin ? end - begin : 0; }
  static Page of(const httplib::Request& req);
};

class Games {
 public:
  // With `generate_games` > 0, a history of that many games of which
  // `generate_custom` are custom games, for the scenario's player.
  Games(std::filesystem::path scenario, int generate_games, int generate_custom);

  // The match list for `page`: matches.json as it is, or else the page of the
  // generated history, with the games that ended meanwhile in front and no
  // more games than the page holds. Nothing when there is neither.
  std::optional<std::string> match_list(const Page& page) const;
  // The detail document of game `id`: a game that ended meanwhile first, then
  // games/{id}.json, then a generated game.
  std::optional<std::string> game(const std::string& id) const;

  // A finished custom game enters the history, newest first.
  void end_game();

  std::string phase() const;
  void set_phase(const std::string& phase);

  // Until the player signs in, the client has no player: neither the summoner
  // nor their match list.
  bool signed_in() const;
  void set_signed_in(bool signed_in);
  const std::filesystem::path& scenario() const { return scenario_; }

 private:
  std::string generated_page(const Page& page) const;

  std::filesystem::path scenario_;
  // Generated at start, ready to send: one text per list game, and the details.
  std::vector<std::string> generated_list_;
  std::map<long long, std::string> generated_details_;

  mutable std::mutex mutex_;  // for everything below
  std::vector<std::string> ended_list_;  // newest first
  std::map<long long, std::string> ended_details_;
  long long next_game_id_ = 7400000000LL + 1000;
  std::string phase_ = "None";
  bool signed_in_ = true;
};

}  // namespace standin
