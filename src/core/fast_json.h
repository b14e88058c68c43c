#pragma once
// The large documents of the League Client (a 200-game match list, each
// custom game's detail) are read through simdjson rather than nlohmann::json:
// it parses into one flat tape instead of a tree of maps and strings, about
// ten times faster. The reading rules below are the same as json_read.h's,
// case for case, and a document either parser refuses is refused by both in
// the same words (see FastParser::parse).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>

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

// The member, or nothing when `object` is not an object or lacks it. Of two
// members with one name the last counts, as in json_read.h.
std::optional<JsonElement> json_member(JsonElement object, std::string_view key);

// `v` when it is a JSON integer within the signed 64-bit range.
std::optional<std::int64_t> json_int64(JsonElement v);

// The member's text when it is a JSON string (even empty).
std::optional<std::string_view> json_text(JsonElement object, std::string_view key);

// The member when it is a JSON integer within the signed 64-bit range; `fallback` otherwise.
std::int64_t json_int(JsonElement object, std::string_view key, std::int64_t fallback);

// json_int with default 0, cut to its low 32 bits.
std::int32_t stat32(JsonElement object, std::string_view key);

// A JSON null that lives as long as the program: what an absent member reads
// as where a value is needed.
JsonElement json_null();

// The elements of `v` when it is an array; nothing otherwise.
std::optional<simdjson::dom::array> json_array(JsonElement v);

// Many lookups in one large object (a participant's hundred statistics): one
// pass over its members, then each lookup is a binary search. The same
// answers as json_member, the last of two members with one name included.
class MemberIndex {
 public:
  MemberIndex() = default;
  explicit MemberIndex(JsonElement object);

  std::optional<JsonElement> find(std::string_view key) const;

 private:
  std::vector<std::pair<std::string_view, JsonElement>> members_;  // ordered by length, then bytes
};

std::optional<std::string_view> json_text(const MemberIndex& object, std::string_view key);
std::int64_t json_int(const MemberIndex& object, std::string_view key, std::int64_t fallback);
std::int32_t stat32(const MemberIndex& object, std::string_view key);

}  // namespace rookbook
