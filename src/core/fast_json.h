#pragma once
// The large documents of the League Client (a 200-game match list, each
// custom game's detail) are read through simdjson rather than nlohmann::json:
// it parses into one flat tape instead of a tree of maps and strings, about
// ten times faster. The reading rules are reading_rules.h's, as for
// json_read.h's documents, and a document either parser refuses is refused by
// both in the same words (see FastParser::parse).

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

#include "core/reading_rules.h"
#include "core/result.h"

namespace rookbook {

using JsonElement = simdjson::dom::element;

// A parsed document: it owns its tape and strings, and its elements stay
// valid while it lives, wherever it is moved.
class FastDocument {
 public:
  JsonElement root() const;

 private:
  friend class FastParser;
  friend std::optional<std::string> checked_compact_json(std::string_view text);
  simdjson::dom::document document_;
};

// One call's parser: its scratch buffers grow to the largest document read
// and are reused for the next. Not shared between threads.
class FastParser {
 public:
  FastParser();

  // The document, or nlohmann::json's words for what is wrong with it (its
  // syntax error, or the nesting limit of json_document.h). A document that
  // nlohmann::json reads but simdjson does not (an integer beyond 64 bits, a
  // byte order mark) is read as nlohmann::json reads it: such an integer is
  // a double.
  Result<FastDocument> parse(std::string_view text);
  // The same into `into`, reusing its buffers: its earlier elements end.
  Result<JsonElement> parse_into(std::string_view text, FastDocument& into);
  // The same, read in place when the text has simdjson's padding to spare
  // in its capacity, as a body grown in powers of two mostly has.
  Result<JsonElement> parse_into(const std::string& text, FastDocument& into);

 private:
  // What simdjson refused, decided by nlohmann::json.
  Result<JsonElement> parse_slowly(std::string_view text, FastDocument& into);
  friend std::optional<std::string> checked_compact_json(std::string_view text);

  simdjson::dom::parser parser_;
  bool ready_ = false;
};

// A parser and two documents, kept across calls in a small process-wide pool:
// reading into buffers an earlier call already touched is several times
// faster than into fresh ones, each of whose pages the kernel must first hand
// over. A call takes one for its reading and gives it back when done.
struct FastWorkspace {
  FastParser parser;
  FastDocument documents[2];
};
struct ReturnFastWorkspace {
  void operator()(FastWorkspace* workspace) const;
};
using FastWorkspaceLease = std::unique_ptr<FastWorkspace, ReturnFastWorkspace>;
// An idle workspace of the pool, or a new one when every kept one is in use.
FastWorkspaceLease take_fast_workspace();
// Frees the idle workspaces: they hold the pages of the largest documents
// read, which a program at rest has no use for.
void drop_idle_fast_workspaces();

// `text` without its blanks when simdjson reads it whole as strict JSON
// within the bounds of every document (nesting, size); nothing otherwise, for
// the caller's general way. The value is exactly the one the text holds.
std::optional<std::string> checked_compact_json(std::string_view text);

// simdjson's adapter: a member is found as an optional element.
struct FastReading {
  using Value = JsonElement;
  using Found = std::optional<JsonElement>;
  static std::optional<simdjson::dom::object> object(JsonElement v) {
    simdjson::dom::object members;
    if (v.get_object().get(members) != simdjson::SUCCESS) return std::nullopt;
    return members;
  }
  // simdjson keeps every member: of two with one name the last counts.
  static std::optional<JsonElement> find(simdjson::dom::object members, std::string_view key) {
    std::optional<JsonElement> found;
    for (const simdjson::dom::key_value_pair field : members) {
      if (field.key == key) found = field.value;
    }
    return found;
  }
  static std::optional<std::string_view> text(JsonElement v) {
    std::string_view s;
    if (!v.is_string() || v.get_string().get(s) != simdjson::SUCCESS) return std::nullopt;
    return s;
  }
  // Inline: a participant's record reads some fifty of them.
  static std::optional<std::int64_t> int64(JsonElement v) {
    // simdjson keeps an integer as unsigned only above 2^63-1, and a number
    // with a fraction or an exponent as a double.
    if (v.type() != simdjson::dom::element_type::INT64) return std::nullopt;
    std::int64_t n = 0;
    if (v.get_int64().get(n) != simdjson::SUCCESS) return std::nullopt;
    return n;
  }
  static std::optional<simdjson::dom::array> array(JsonElement v) {
    simdjson::dom::array elements;
    if (v.get_array().get(elements) != simdjson::SUCCESS) return std::nullopt;
    return elements;
  }
};

// reading::member: the member, or nothing when `object` is not an object or lacks it.
std::optional<JsonElement> json_member(JsonElement object, std::string_view key);

// FastReading::int64: `v` when it is a JSON integer within the signed 64-bit range.
inline std::optional<std::int64_t> json_int64(JsonElement v) { return FastReading::int64(v); }

// reading::text, reading::integer and reading::stat32 of the member named `key`.
std::optional<std::string_view> json_text(JsonElement object, std::string_view key);
std::int64_t json_int(JsonElement object, std::string_view key, std::int64_t fallback);
std::int32_t stat32(JsonElement object, std::string_view key);

// A JSON null that lives as long as the program: what an absent member reads
// as where a value is needed.
JsonElement json_null();

// FastReading::array: the elements of `v` when it is an array; nothing otherwise.
std::optional<simdjson::dom::array> json_array(JsonElement v);

// A fixed set of member names, hashed into a table when the program is
// compiled: the names a reader looks for in many objects of one shape (a
// participant's hundred statistics, of which it wants about fifty).
template <std::size_t N>
class MemberNames {
 public:
  static constexpr std::size_t kAbsent = N;

  consteval explicit MemberNames(const std::array<std::string_view, N>& names) : names_(names) {
    for (std::size_t i = 0; i < N; ++i) {
      std::size_t slot = hash(names[i]) & (kSlots - 1);
      while (slots_[slot] != 0) {
        if (names_[slots_[slot] - 1] == names[i]) throw "a name is given twice";
        slot = (slot + 1) & (kSlots - 1);
      }
      slots_[slot] = static_cast<std::uint16_t>(i + 1);
    }
  }

  // The position of `key` among the names given, or kAbsent.
  constexpr std::size_t find(std::string_view key) const {
    for (std::size_t slot = hash(key) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
      const std::uint16_t entry = slots_[slot];
      if (entry == 0) return kAbsent;
      if (names_[entry - 1] == key) return entry - 1u;
    }
  }

 private:
  static_assert(N > 0 && N < 0xffff);
  // A quarter full: most lookups of a name that is not wanted end at the first slot.
  static constexpr std::size_t kSlots = std::bit_ceil(N * 4);
  static constexpr int kSlotBits = std::countr_zero(kSlots);

  // A few of the name's bytes and its length: the names of one shape differ
  // in those (item0 .. item6, doubleKills, tripleKills), and hashing every
  // byte of every member's name would cost more than all the rest of a pick.
  static constexpr std::size_t hash(std::string_view key) {
    const std::size_t n = key.size();
    if (n == 0) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])); };
    const std::uint32_t mixed = static_cast<std::uint32_t>(n) * 0x9E3779B1u ^ byte(0) << 8 ^ byte(n - 1) ^
                                byte(n / 2) << 16 ^ byte(n / 3) << 24;
    return (mixed * 2654435761u) >> (32 - kSlotBits);
  }

  std::array<std::string_view, N> names_{};
  std::array<std::uint16_t, kSlots> slots_{};  // a position + 1; 0 is empty
};

// The members of one object that `names` lists, found in a single pass over
// the object: the same answers as json_member for each name, the last of two
// members with one name included. Nothing is found when `object` is not an
// object.
template <std::size_t N>
class PickedMembers {
 public:
  PickedMembers(JsonElement object, const MemberNames<N>& names) {
    const auto members = FastReading::object(object);
    if (!members) return;
    for (const simdjson::dom::key_value_pair field : *members) {
      const std::size_t i = names.find(field.key);
      if (i == MemberNames<N>::kAbsent) continue;
      values_[i] = field.value;
      found_[i] = true;
    }
  }

  // The member named by position `i` of the names.
  std::optional<JsonElement> operator[](std::size_t i) const {
    return found_[i] ? std::optional<JsonElement>(values_[i]) : std::nullopt;
  }

 private:
  std::array<JsonElement, N> values_{};
  std::array<bool, N> found_{};
};

// reading::text, reading::integer and reading::stat32 of a picked member.
std::optional<std::string_view> json_text(std::optional<JsonElement> member);
std::int64_t json_int(std::optional<JsonElement> member, std::int64_t fallback);
// Inline, as json_int64.
inline std::int32_t stat32(std::optional<JsonElement> member) { return reading::stat32<FastReading>(member); }

}  // namespace rookbook
