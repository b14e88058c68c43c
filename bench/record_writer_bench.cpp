// The match records of a generated 200-game history (60 custom games of ten
// players) written as the page receives them: the order-keeping JsonWriter
// against nlohmann::ordered_json built member by member and dumped.
//   build/bench/record_writer_bench [iterations]

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "lcu_sim/history.h"
#include "matches/match_history.h"
#include "core/match_record.h"
#include "median.h"

using namespace rookbook;
using nlohmann::ordered_json;

namespace {

ordered_json ordered(const ParticipantRecord& record) {
  ordered_json j = ordered_json::object();
#define ROOKBOOK_ORDERED_FIELD(type, name, init, ...) j[#name] = record.name;
  ROOKBOOK_PARTICIPANT_RECORD_FIELDS(ROOKBOOK_ORDERED_FIELD)
  return j;
}

ordered_json ordered(const MatchRecord& record) {
  ordered_json j = ordered_json::object();
#undef ROOKBOOK_ORDERED_FIELD
#define ROOKBOOK_ORDERED_FIELD(type, name, init, ...) j[#name] = ordered_value(record.name);
#define ROOKBOOK_ORDERED_PLAYER_FIELD(name) j[#name] = record.player.name;
  const auto ordered_value = [](const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::vector<ParticipantRecord>>) {
      ordered_json list = ordered_json::array();
      for (const ParticipantRecord& p : v) list.push_back(ordered(p));
      return list;
    } else {
      return ordered_json(v);
    }
  };
  ROOKBOOK_MATCH_RECORD_FIELDS(ROOKBOOK_ORDERED_FIELD, ROOKBOOK_ORDERED_PLAYER_FIELD)
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 50;
  const nlohmann::json summoner = {{"puuid", "bench-puuid"}, {"accountId", 7}, {"gameName", "Nightowl"}, {"tagLine", "EUW"}};
  const auto history = standin::generate_history(summoner, 200, 60, 1'700'000'000'000);
  // The documents as text, as they arrive; details by game.
  const std::string list_text = history.list_games.dump();
  FastParser parser;
  FastDocument games, detail;
  auto build = [&] {
    const JsonElement list = parser.parse_into(list_text, games).value();
    return build_match_records(*json_array(list), "7", "bench-puuid", [&](std::int64_t id) -> std::optional<JsonElement> {
      const auto it = history.details.find(id);
      if (it == history.details.end()) return std::nullopt;
      return parser.parse_into(it->second, detail).value();
    });
  };
  const auto records = build();
  const double reading = bench::median_time<std::milli>(n, [&] { (void)build(); });
  const double parsing = bench::median_time<std::milli>(n, [&] {
    (void)parser.parse_into(list_text, games).value();
    for (const auto& [id, text] : history.details) (void)parser.parse_into(text, detail).value();
  });

  std::size_t size_writer = 0, size_ordered = 0;
  const double writer = bench::median_time<std::milli>(n, [&] { size_writer = to_json(records).size(); });
  const double ordered_dump = bench::median_time<std::milli>(n, [&] {
    ordered_json list = ordered_json::array();
    for (const MatchRecord& m : records) list.push_back(ordered(m));
    size_ordered = list.dump().size();
  });
  std::printf("match records of 200 games (%zu records); medians of %d\n", records.size(), n);
  std::printf("  read from the documents (parse and build, no requests) %.2f ms\n", reading);
  std::printf("    of which parsing the documents %.2f ms\n", parsing);
  std::printf("  JsonWriter            %8.2f ms  (%zu bytes)\n", writer, size_writer);
  std::printf("  nlohmann::ordered_json %7.2f ms  (%zu bytes)  %.2fx the writer\n", ordered_dump, size_ordered,
              ordered_dump / writer);
}
