#include "core/json_read.h"

#include <limits>

namespace rookbook {

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string_view> json_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json_member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

std::optional<std::int64_t> json_int64(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::int64_t json_int(const nlohmann::json& object, std::string_view key, std::int64_t fallback) {
  const nlohmann::json* v = json_member(object, key);
  return v != nullptr ? json_int64(*v).value_or(fallback) : fallback;
}

std::int32_t stat32(const nlohmann::json& object, std::string_view key) { return low32(json_int(object, key, 0)); }

}  // namespace rookbook
