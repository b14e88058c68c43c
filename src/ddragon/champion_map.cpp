#include "ddragon/champion_map.h"

#include <atomic>
#include <charconv>
#include <limits>
#include <memory>

#include "core/http.h"
#include "core/settings.h"
#include "core/json_document.h"
#include "core/json_read.h"
#include "core/text.h"

namespace rookbook {
namespace {

// The write-once cell: readers see no map or the complete one. The stored map
// lives for the rest of the process.
std::atomic<const ChampionMap*> g_champions{nullptr};

// An optional sign, then digits, within the 32-bit range.
std::optional<std::int32_t> parse_key(std::string_view text) {
  // from_chars reads a "-" itself but no "+", and never both.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string pick_game_version(std::string_view body) {
  const auto parsed = parse_document(body);
  if (!parsed.ok()) return std::string(kDefaultGameVersion);
  const nlohmann::json& doc = parsed.value();
  if (!doc.is_array() || doc.empty()) return std::string(kDefaultGameVersion);
  for (const auto& v : doc) {
    if (!v.is_string()) return std::string(kDefaultGameVersion);
  }
  return doc[0].get<std::string>();
}

ChampionMap parse_champion_table(const nlohmann::json& table) {
  ChampionMap map;
  const nlohmann::json* data = json_member(table, "data");
  if (data == nullptr || !data->is_object()) return map;
  // nlohmann::json iterates object members in ascending byte order of their names.
  for (const auto& [name, entry] : data->items()) {
    const auto key = json_text(entry, "key");
    if (!key) continue;
    if (const auto id = parse_key(*key)) map[*id] = name;
  }
  return map;
}

bool store_champion_map(ChampionMap map) {
  auto owned = std::make_unique<const ChampionMap>(std::move(map));
  const ChampionMap* expected = nullptr;
  if (!g_champions.compare_exchange_strong(expected, owned.get(), std::memory_order_acq_rel)) return false;
  owned.release();  // kept for the life of the process
  return true;
}

bool champion_map_stored() { return g_champions.load(std::memory_order_acquire) != nullptr; }

std::string champion_name(std::int32_t id) {
  if (const ChampionMap* map = g_champions.load(std::memory_order_acquire)) {
    if (const auto it = map->find(id); it != map->end()) return it->second;
  }
  return std::string(kUnknownChampionPrefix) + std::to_string(id);
}

void load_champion_map(const Settings& settings, std::stop_token stop) {
  std::string version(kDefaultGameVersion);
  {
    HttpSession http(stop, {}, settings.ddragon_url);
    http.accept_compression();
    const HttpResponse r = http.get(settings.ddragon_url + "/api/versions.json", {});
    if (r.completed()) version = pick_game_version(r.body);
  }
  ChampionMap map;
  {
    HttpSession http(stop, {}, settings.ddragon_url);
    http.accept_compression();
    // The version comes from outside: as one path segment it cannot leave the table's folder.
    const HttpResponse r =
        http.get(settings.ddragon_url + "/cdn/" + encode_path_segment(version) + "/data/en_US/champion.json", {});
    if (r.completed()) {
      const auto table = parse_document(r.body);
      if (table.ok()) map = parse_champion_table(table.value());
    }
  }
  if (stop.stop_requested()) return;
  store_champion_map(std::move(map));
}

}  // namespace rookbook
