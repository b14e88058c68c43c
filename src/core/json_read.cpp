/*
 * Reads typed values out of parsed nlohmann::json trees by running the shared reading templates
 * with TreeReading as their adapter.
 */
#include "core/json_read.h"

#include <limits>

namespace rookbook {

std::optional<std::int64_t> TreeReading::int64(const nlohmann::json& v) {
  // The unsigned test comes first because is_number_integer() is also true for unsigned numbers.
  // Without it, 9223372036854775808 would reach the signed read and wrap to a negative value
  // instead of giving nullopt.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  return reading::member<TreeReading>(object, key);
}

std::optional<std::int64_t> json_int64(const nlohmann::json& v) { return TreeReading::int64(v); }

std::optional<std::string_view> json_text(const nlohmann::json& object, std::string_view key) {
  return reading::text<TreeReading>(object, key);
}

std::int64_t json_int(const nlohmann::json& object, std::string_view key, std::int64_t fallback) {
  return reading::integer<TreeReading>(object, key, fallback);
}

std::int32_t stat32(const nlohmann::json& object, std::string_view key) {
  return reading::stat32<TreeReading>(object, key);
}

}  // namespace rookbook
