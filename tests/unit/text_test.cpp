#include "core/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_writer.h"

namespace rookbook {
namespace {

TEST(EncodePathSegment, KeepsRealPuuidsAndNeutralisesPathCharacters) {
  EXPECT_EQ(encode_path_segment("6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01"), "6f1c2a8e-3b7d-5e90-a4c1-2d8f7b6e9a01");
  EXPECT_EQ(encode_path_segment("aZ09-_.~"), "aZ09-_.~");
  EXPECT_EQ(encode_path_segment("../../lol-login"), "..%2F..%2Flol-login");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("."), "%2E");
  EXPECT_EQ(encode_path_segment("a?b#c d"), "a%3Fb%23c%20d");
  EXPECT_EQ(encode_path_segment("é"), "%C3%A9");
}

// One rule for text from outside: each maximal invalid UTF-8 subpart becomes
// one U+FFFD, whether the text is repaired, written into JSON, or checked.
TEST(Utf8, OneRuleForRepairWritingAndChecking) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string bytes;
    std::string repaired;
  } cases[] = {
      {"ascii", "plain", "plain"},
      {"valid_multibyte", "Kişi 名前 😀", "Kişi 名前 😀"},
      {"lone_continuation", "a\x80" "b", "a" + r + "b"},
      {"invalid_lead", "\xC0\xAF", r + r},
      {"truncated_three_byte", "\xE2\x82", r},
      {"truncated_four_byte_at_end", "x\xF0\x9F\x98", "x" + r},
      {"truncated_then_ascii", "\xE2\x82" "a", r + "a"},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above_max", "\xF4\x90\x80\x80", r + r + r + r},
      {"overlong_three_byte", "\xE0\x80\xAF", r + r + r},
      {"ff", "\xFF", r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.repaired) << c.name;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired) << c.name;
    std::string written;
    append_json_string(written, c.bytes);
    EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), c.repaired) << c.name;
  }
}

TEST(EscapeControls, OutsideTextCannotDriveTheTerminalOrStartALine) {
  const struct {
    const char* name;
    std::string in;
    std::string text;  // escape_controls
    std::string json;  // escape_controls_in_json
  } cases[] = {
      {"plain", "Server error (500): denied", "Server error (500): denied", "Server error (500): denied"},
      {"title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\u001b]0;owned\\u0007"},
      {"colour", "\x1b[31mred", "\\x1b[31mred", "\\u001b[31mred"},
      {"forged line", "ok\r\n[SYNC] Response status: 200 OK", "ok\\x0d\\x0a[SYNC] Response status: 200 OK",
       "ok\r\n[SYNC] Response status: 200 OK"},
      {"tab", "a\tb", "a\\x09b", "a\tb"},
      {"nul and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\u0000b\\u007f"},
      {"C1 CSI", "\xc2\x9b" "31m", "\\u009b31m", "\\u009b31m"},
      {"C1 edges", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
      {"raw C1 byte", "\x9b" "31m", "\xef\xbf\xbd" "31m", "\xef\xbf\xbd" "31m"},
      {"letters and backslashes stay", "C:\\Riot\\caf\xc3\xa9 \xe2\x9c\x93", "C:\\Riot\\caf\xc3\xa9 \xe2\x9c\x93",
       "C:\\Riot\\caf\xc3\xa9 \xe2\x9c\x93"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.in), c.text) << c.name;
    EXPECT_EQ(escape_controls_in_json(c.in), c.json) << c.name;
  }
}

TEST(EscapeControls, AJsonLineMeansTheSameAfterEscaping) {
  const nlohmann::json value = {{"body", "\x1b[2J\x7f\xc2\x9b"}, {"n", 1}};
  const std::string line = escape_controls_in_json(value.dump());
  EXPECT_EQ(nlohmann::json::parse(line), value);
  EXPECT_EQ(escape_controls(line), line) << "no control character is left raw";
}

// A server's words on one short line of the page: whatever it sent, a line
// of printable text within the bound, cut between characters.
TEST(OneLine, OutsideWordsBecomeOneShortLine) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const struct {
    const char* name;
    std::string in;
    std::size_t max_bytes;
    std::string out;
  } cases[] = {
      {"plain", "Not a game of this group", 200, "Not a game of this group"},
      {"blanks at the ends and inside", "  two\t\tplayers \r\n left  ", 200, "two players left"},
      {"controls are blanks", "a\x1b[2Jb\x07" "c\x7f" "d\xc2\x9b" "e", 200, "a [2Jb c d e"},
      {"only controls", "\r\n\t\x01", 200, ""},
      {"invalid bytes", "caf\xe9!", 200, "caf\xEF\xBF\xBD!"},
      {"exactly at the bound", "abcdef", 6, "abcdef"},
      {"one byte over", "abcdefg", 6, "abc" + ellipsis},
      {"cut between characters", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 7, "\xc3\xa9\xc3\xa9" + ellipsis},
      {"no blank before the ellipsis", "abc defghij", 7, "abc" + ellipsis},
      {"nothing fits but the ellipsis", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 5, ellipsis},
      {"no-break space is a character", "a\xc2\xa0" "b", 200, "a\xc2\xa0" "b"},
  };
  for (const auto& c : cases) {
    const std::string line = one_line(c.in, c.max_bytes);
    EXPECT_EQ(line, c.out) << c.name;
    EXPECT_LE(line.size(), c.max_bytes) << c.name;
    EXPECT_TRUE(is_valid_utf8(line)) << c.name;
  }
}

TEST(AsciiLower, LowersOnlyTheLettersAToZ) {
  using namespace std::literals;
  const struct {
    const char* name;
    std::string_view text;
    std::string_view lowered;
  } rows[] = {
      {"empty", "", ""},
      {"a process name", "LeagueClientUx.exe", "leagueclientux.exe"},
      {"the edges of the letters", "@AZ[`az{", "@az[`az{"},
      {"UTF-8 stays as it is", "\xc3\x89T\xc3\xa9", "\xc3\x89t\xc3\xa9"},
      {"a NUL byte", "A\0B"sv, "a\0b"sv},
  };
  for (const auto& row : rows) EXPECT_EQ(ascii_lower(row.text), row.lowered) << row.name;
}

TEST(Base64, EncodesRfc4648TestVectorsAndEveryByte) {
  const struct {
    const char* name;
    std::string_view bytes;
    std::string_view encoded;
  } rows[] = {
      {"empty", "", ""},
      {"one byte, two pads", "f", "Zg=="},
      {"two bytes, one pad", "fo", "Zm8="},
      {"three bytes, no pad", "foo", "Zm9v"},
      {"four bytes", "foob", "Zm9vYg=="},
      {"five bytes", "fooba", "Zm9vYmE="},
      {"six bytes", "foobar", "Zm9vYmFy"},
      {"the last two letters of the alphabet", "\xfb\xff\xbf", "+/+/"},
      {"zero bytes", std::string_view("\0\0", 2), "AAA="},
      {"the League Client's credentials", "riot:pw", "cmlvdDpwdw=="},
  };
  for (const auto& row : rows) EXPECT_EQ(base64_encode(row.bytes), row.encoded) << row.name;
}

}  // namespace
}  // namespace rookbook
