#pragma once
// The reading rules for documents from outside, written once for both
// parsers: every value is read through these, with a default for a missing or
// mistyped member, and a member of a value that is not an object counts as
// absent. Each parser gives a small adapter (json_read.h for nlohmann::json,
// fast_json.h for simdjson) and names the rules for its own values there;
// tests/unit/reading_rules_test.cpp checks that both read every case alike.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rookbook {

// The low 32 bits of n, read as signed.
inline std::int32_t low32(std::int64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

// What a parser tells the rules about its values:
//   Value              one value of a document, as the parser's readers take it
//   Found              a member found or not: false when absent, `*` gives its Value
//   object(v)          v's members when v is an object; false otherwise
//   find(members, key) the member named `key`, of two with one name the last
//   text(v)            v's text when v is a JSON string (even empty)
//   int64(v)           v when it is a JSON integer within the signed 64-bit range
//                      (no fraction, no exponent, not above 2^63-1): the one
//                      place that decides what counts as an integer
//   array(v)           v's elements when v is an array; false otherwise
template <typename A>
concept ReadingAdapter = requires(typename A::Value v, std::string_view key, typename A::Found found) {
  { static_cast<bool>(found) };
  { A::text(*found) } -> std::same_as<std::optional<std::string_view>>;
  { A::int64(v) } -> std::same_as<std::optional<std::int64_t>>;
  { A::find(*A::object(v), key) } -> std::same_as<typename A::Found>;
  { static_cast<bool>(A::array(v)) };
};

namespace reading {

// The member, or nothing when `object` is not an object or lacks it.
template <ReadingAdapter A>
typename A::Found member(typename A::Value object, std::string_view key) {
  const auto members = A::object(object);
  return members ? A::find(*members, key) : typename A::Found{};
}

// The member's text when it is a JSON string (even empty); nothing otherwise.
template <ReadingAdapter A>
std::optional<std::string_view> text(const typename A::Found& found) {
  return found ? A::text(*found) : std::nullopt;
}

// The member when it is a JSON integer within the signed 64-bit range; `fallback` otherwise.
template <ReadingAdapter A>
std::int64_t integer(const typename A::Found& found, std::int64_t fallback) {
  return found ? A::int64(*found).value_or(fallback) : fallback;
}

// integer with default 0, cut to its low 32 bits: 3000000000 reads -1294967296.
template <ReadingAdapter A>
std::int32_t stat32(const typename A::Found& found) {
  return low32(integer<A>(found, 0));
}

// The same three for the member named `key` of `object`.
template <ReadingAdapter A>
std::optional<std::string_view> text(typename A::Value object, std::string_view key) {
  return text<A>(member<A>(object, key));
}
template <ReadingAdapter A>
std::int64_t integer(typename A::Value object, std::string_view key, std::int64_t fallback) {
  return integer<A>(member<A>(object, key), fallback);
}
template <ReadingAdapter A>
std::int32_t stat32(typename A::Value object, std::string_view key) {
  return stat32<A>(member<A>(object, key));
}

}  // namespace reading
}  // namespace rookbook
