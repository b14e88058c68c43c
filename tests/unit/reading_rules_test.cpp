// The reading rules give the same answer whichever parser read the document:
// nlohmann::json for the small documents and simdjson for the League Client's
// large ones. Each case is read both ways, and by PickedMembers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/fast_json.h"
#include "core/json_document.h"
#include "core/json_read.h"

namespace rookbook {
namespace {

constexpr std::int64_t kFallback = -7;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct Reading {
  std::int64_t integer = kFallback;                 // json_int(doc, "v", kFallback)
  std::optional<std::string> text;                  // json_text(doc, "v")
  bool operator==(const Reading&) const = default;
};

struct Case {
  const char* document;
  Reading expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.document; }

Reading read_tree(std::string_view text) {
  const auto doc = parse_document(text);
  EXPECT_TRUE(doc.ok()) << doc.error();
  if (!doc.ok()) return {};
  const auto t = json_text(doc.value(), "v");
  return {json_int(doc.value(), "v", kFallback), t ? std::optional<std::string>(*t) : std::nullopt};
}

Reading read_fast(std::string_view text) {
  FastParser parser;
  const auto doc = parser.parse(text);
  EXPECT_TRUE(doc.ok()) << doc.error();
  if (!doc.ok()) return {};
  const JsonElement root = doc.value().root();
  const auto t = json_text(root, "v");
  const Reading direct{json_int(root, "v", kFallback), t ? std::optional<std::string>(*t) : std::nullopt};
  static constexpr MemberNames<3> kNames({"w", "v", "vv"});
  const PickedMembers picked(root, kNames);
  const auto picked_text = json_text(picked[1]);
  const Reading by_pick{json_int(picked[1], kFallback),
                        picked_text ? std::optional<std::string>(*picked_text) : std::nullopt};
  EXPECT_EQ(direct, by_pick) << "PickedMembers";
  return direct;
}

class ReadingRules : public ::testing::TestWithParam<Case> {};

TEST_P(ReadingRules, BothParsersReadAlike) {
  const Case& c = GetParam();
  EXPECT_EQ(read_tree(c.document), c.expected) << "nlohmann::json";
  EXPECT_EQ(read_fast(c.document), c.expected) << "simdjson";
}

Reading integer(std::int64_t n) { return {n, std::nullopt}; }
Reading text(std::string t) { return {kFallback, std::move(t)}; }
const Reading kNeither{};

INSTANTIATE_TEST_SUITE_P(
    Table, ReadingRules,
    ::testing::Values(
        // Integers, and what only looks like one.
        Case{R"({"v": 42})", integer(42)}, Case{R"({"v": -0})", integer(0)}, Case{R"({"v": 0})", integer(0)},
        Case{R"({"v": 1.0})", kNeither}, Case{R"({"v": 1e2})", kNeither}, Case{R"({"v": 1E2})", kNeither},
        Case{R"({"v": -0.0})", kNeither}, Case{R"({"v": 2.5})", kNeither},
        // The signed 64-bit range and beyond it.
        Case{R"({"v": 9223372036854775807})", integer(kMax)}, Case{R"({"v": 9223372036854775808})", kNeither},
        Case{R"({"v": -9223372036854775808})", integer(kMin)}, Case{R"({"v": -9223372036854775809})", kNeither},
        Case{R"({"v": 18446744073709551615})", kNeither}, Case{R"({"v": 18446744073709551616})", kNeither},
        Case{R"({"v": 123456789012345678901234567890})", kNeither},
        Case{R"({"v": -123456789012345678901234567890})", kNeither}, Case{R"({"v": 1e-400})", kNeither},
        // Absent, null and other types.
        Case{R"({})", kNeither}, Case{R"({"v": null})", kNeither}, Case{R"({"v": true})", kNeither},
        Case{R"({"v": [1]})", kNeither}, Case{R"({"v": {"v": 1}})", kNeither}, Case{R"([{"v": 1}])", kNeither},
        Case{R"(5)", kNeither}, Case{R"({"V": 1})", kNeither},
        // Texts, escapes included; a number in a text stays a text.
        Case{R"({"v": "5"})", text("5")}, Case{R"({"v": ""})", text("")},
        Case{R"({"v": "a\u00e9\n\"\\\/"})", text("a\xc3\xa9\n\"\\/")},
        Case{R"({"v": "\ud83d\ude00"})", text("\xf0\x9f\x98\x80")},
        Case{R"({"v": "a\u0000b"})", text(std::string("a\0b", 3))}, Case{"{\"v\": \"\xc3\xa9\"}", text("\xc3\xa9")},
        // Of two members with one name the last counts, in every reader; a big
        // integer elsewhere in the document changes nothing.
        Case{R"({"v": 1, "v": 2})", integer(2)}, Case{R"({"v": "a", "w": 1, "v": 3})", integer(3)},
        Case{R"({"w": 99999999999999999999, "v": 4})", integer(4)},
        // A byte order mark, which nlohmann::json skips.
        Case{"\xef\xbb\xbf{\"v\": 6}", integer(6)}));

// Every document one parser refuses, the other refuses in the same words.
TEST(ReadingRules, RefusedAlikeInTheSameWords) {
  const std::string deep_arrays = std::string(kMaxDocumentDepth + 1, '[') + std::string(kMaxDocumentDepth + 1, ']');
  std::string deep_objects;
  for (int i = 0; i <= kMaxDocumentDepth; ++i) deep_objects += "{\"a\":";
  deep_objects += "1" + std::string(kMaxDocumentDepth + 1, '}');
  for (const std::string& bad : {std::string(""), std::string(" "), std::string("{"), std::string("[1,]"),
                                 std::string("{} {}"), std::string("[1]x"), std::string("{\"v\": 01}"),
                                 std::string("{\"v\": 1.}"), std::string("{\"v\": .5}"), std::string("{\"v\": NaN}"),
                                 std::string("{\"v\": \"\xff\"}"), std::string("{\"v\": \"\xc3\"}"),
                                 std::string("{\"v\": \"\\ud800\"}"), std::string("{\"v\": \"\x01\"}"),
                                 std::string("{\"v\": \"\\x\"}"), std::string("{'v': 1}"), std::string("{v: 1}"),
                                 std::string("{\"v\": tru}"), std::string("\xff"), std::string("{\"v\": 1e400}"),
                                 std::string("{\"v\": -1e400}"), deep_arrays, deep_objects}) {
    const auto tree = parse_document(bad);
    FastParser parser;
    const auto fast = parser.parse(bad);
    ASSERT_FALSE(tree.ok()) << bad;
    ASSERT_FALSE(fast.ok()) << bad;
    EXPECT_EQ(fast.error(), tree.error()) << bad;
  }
}

// The depth bound is the same for both: exactly the bound is read, one more is not.
TEST(ReadingRules, NestingUpToTheBoundIsRead) {
  std::string arrays = std::string(kMaxDocumentDepth, '[') + std::string(kMaxDocumentDepth, ']');
  std::string objects;
  for (int i = 0; i < kMaxDocumentDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxDocumentDepth, '}');
  for (const std::string& doc : {arrays, objects}) {
    FastParser parser;
    EXPECT_TRUE(parse_document(doc).ok());
    EXPECT_TRUE(parser.parse(doc).ok()) << doc.substr(0, 8);
    // The parser keeps its bound after a document taken the slow way.
    EXPECT_FALSE(parser.parse("[" + arrays + "]").ok());
  }
}

// One parser reads document after document into one document's buffers.
TEST(ReadingRules, AParserAndADocumentAreReused) {
  FastParser parser;
  FastDocument doc;
  for (int i = 0; i < 3; ++i) {
    const std::string text = R"({"v": )" + std::to_string(i) + "}";
    const auto root = parser.parse_into(text, doc);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(json_int(root.value(), "v", kFallback), i);
  }
  EXPECT_FALSE(parser.parse_into(std::string("{"), doc).ok());
  const auto after = parser.parse_into(std::string(R"({"v": 9})"), doc);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(json_int(after.value(), "v", kFallback), 9);
}

TEST(MemberNames, FindsEachNameGivenAndNoOther) {
  static constexpr std::array<std::string_view, 9> kGiven{"",      "a",     "item0", "item1", "item10",
                                                          "perk0", "Perk0", "kills", "killingSprees"};
  static constexpr MemberNames<kGiven.size()> kNames(kGiven);
  for (std::size_t i = 0; i < kGiven.size(); ++i) EXPECT_EQ(kNames.find(kGiven[i]), i) << kGiven[i];
  using namespace std::literals;
  for (const std::string_view other : {"b"sv, "item"sv, "item2"sv, "item00"sv, "perk"sv, "PERK0"sv, "kill"sv, "kills "sv, "a\0"sv}) {
    EXPECT_EQ(kNames.find(other), kNames.kAbsent) << other;
  }
}

}  // namespace
}  // namespace rookbook
