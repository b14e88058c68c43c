#pragma once
// The reading rules for the League Client's documents: every value is read
// through these, with a default for a missing or mistyped member. A member of
// a value that is not an object counts as absent.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rookbook {

// The member, or nullptr when `object` is not an object or lacks it.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);

// `v` when it is a JSON integer within the signed 64-bit range (no fraction,
// no exponent, not above 2^63-1); nothing otherwise. The one place that decides
// what counts as an integer in a document from outside.
std::optional<std::int64_t> json_int64(const nlohmann::json& v);

// The member's text when it is a JSON string (even empty); nothing otherwise.
std::optional<std::string_view> json_text(const nlohmann::json& object, std::string_view key);

// The member when it is a JSON integer within the signed 64-bit range
// (no fraction, no exponent); `fallback` otherwise.
std::int64_t json_int(const nlohmann::json& object, std::string_view key, std::int64_t fallback);

// json_int with default 0, cut to its low 32 bits: 3000000000 reads -1294967296.
std::int32_t stat32(const nlohmann::json& object, std::string_view key);

// The low 32 bits of n, read as signed.
inline std::int32_t low32(std::int64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

}  // namespace rookbook
