#include "ddragon/champion_map.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/http.h"
#include "core/settings.h"
#include "core/json_document.h"
#include "core/json_read.h"
#include "core/json_writer.h"
#include "core/text.h"

namespace rookbook {
namespace {

struct StoredChampions {
  ChampionMap ids;
  ChampionNames names;
};

// The write-once cell: readers see nothing or both maps complete. What is
// stored lives for the rest of the process.
std::atomic<const StoredChampions*> g_champions{nullptr};
// Only for those who wait for the store; readers never take it.
std::mutex g_store_mutex;
std::condition_variable_any g_stored;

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

// A display name as the page may show it: a short text, all of it printable.
bool usable_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxChampionNameBytes) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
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

ChampionTable parse_champion_table(const nlohmann::json& table) {
  ChampionTable out;
  const nlohmann::json* data = json_member(table, "data");
  if (data == nullptr || !data->is_object()) return out;
  // nlohmann::json iterates object members in ascending byte order of their names.
  for (const auto& [name, entry] : data->items()) {
    const auto key = json_text(entry, "key");
    if (!key) continue;
    const auto id = parse_key(*key);
    if (!id) continue;
    out.ids[*id] = name;
    const auto display = json_text(entry, "name");
    out.names[name] = display && usable_name(*display) ? std::string(*display) : name;
  }
  return out;
}

bool store_champion_map(ChampionMap map, ChampionNames names) {
  auto owned = std::make_unique<const StoredChampions>(StoredChampions{std::move(map), std::move(names)});
  const StoredChampions* expected = nullptr;
  if (!g_champions.compare_exchange_strong(expected, owned.get(), std::memory_order_acq_rel)) return false;
  owned.release();  // kept for the life of the process
  // Taken so that no waiter checks between the store and the notice and then sleeps through it.
  { const std::lock_guard lock(g_store_mutex); }
  g_stored.notify_all();
  return true;
}

bool champion_map_stored() { return g_champions.load(std::memory_order_acquire) != nullptr; }

std::string champion_name(std::int32_t id) {
  if (const StoredChampions* stored = g_champions.load(std::memory_order_acquire)) {
    if (const auto it = stored->ids.find(id); it != stored->ids.end()) return it->second;
  }
  return std::string(kUnknownChampionPrefix) + std::to_string(id);
}

const ChampionNames* champion_names() {
  const StoredChampions* stored = g_champions.load(std::memory_order_acquire);
  return stored == nullptr ? nullptr : &stored->names;
}

bool wait_for_champion_map(std::chrono::milliseconds patience, std::stop_token stop) {
  if (champion_map_stored()) return true;
  std::unique_lock lock(g_store_mutex);
  return g_stored.wait_for(lock, stop, patience, [] { return champion_map_stored(); });
}

CommandOutput get_champion_names(const CommandContext& context) {
  const bool loaded = wait_for_champion_map(kChampionNamesPatience, context.stop);
  std::vector<const ChampionNames::value_type*> sorted;
  if (const ChampionNames* names = champion_names()) {
    sorted.reserve(names->size());
    for (const auto& entry : *names) sorted.push_back(&entry);
  }
  // In identifier order: the same table always gives the same answer.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key(JsonName("names"));
  w.begin_object();
  for (const auto* entry : sorted) w.field(entry->first, entry->second);
  w.end_object();
  w.field(JsonName("loaded"), loaded);
  w.end_object();
  return CommandOutput::success(std::move(out));
}

void load_champion_map(const Settings& settings, std::stop_token stop) {
  std::string version(kDefaultGameVersion);
  {
    HttpSession http(stop, {}, settings.ddragon_url);
    http.accept_compression();
    const HttpResponse r = http.get(settings.ddragon_url + "/api/versions.json", {});
    if (r.completed()) version = pick_game_version(r.body);
  }
  ChampionTable champions;
  {
    HttpSession http(stop, {}, settings.ddragon_url);
    http.accept_compression();
    // The version comes from outside: as one path segment it cannot leave the table's folder.
    const HttpResponse r =
        http.get(settings.ddragon_url + "/cdn/" + encode_path_segment(version) + "/data/en_US/champion.json", {});
    if (r.completed()) {
      const auto table = parse_document(r.body);
      if (table.ok()) champions = parse_champion_table(table.value());
    }
  }
  if (stop.stop_requested()) return;
  store_champion_map(std::move(champions.ids), std::move(champions.names));
}

}  // namespace rookbook
