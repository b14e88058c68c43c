#pragma once
// The reading rules of reading_rules.h for nlohmann::json's documents.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/reading_rules.h"

namespace rookbook {

// nlohmann::json's adapter: a member is found through a pointer, nullptr when absent.
struct TreeReading {
  using Value = const nlohmann::json&;
  using Found = const nlohmann::json*;
  static const nlohmann::json* object(const nlohmann::json& v) { return v.is_object() ? &v : nullptr; }
  // An object keeps only the last of two members with one name.
  static const nlohmann::json* find(const nlohmann::json& members, std::string_view key) {
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &*it;
  }
  static std::optional<std::string_view> text(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    return std::string_view(v.get_ref<const std::string&>());
  }
  static std::optional<std::int64_t> int64(const nlohmann::json& v);
  static const nlohmann::json* array(const nlohmann::json& v) { return v.is_array() ? &v : nullptr; }
};

// reading::member: the member, or nullptr when `object` is not an object or lacks it.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);

// TreeReading::int64: `v` when it is a JSON integer within the signed 64-bit range.
std::optional<std::int64_t> json_int64(const nlohmann::json& v);

// reading::text, reading::integer and reading::stat32 of the member named `key`.
std::optional<std::string_view> json_text(const nlohmann::json& object, std::string_view key);
std::int64_t json_int(const nlohmann::json& object, std::string_view key, std::int64_t fallback);
std::int32_t stat32(const nlohmann::json& object, std::string_view key);

}  // namespace rookbook
