#include "app/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings.h"

namespace rookbook {
namespace {

struct DecodeCase {
  const char* name;
  const char* command;
  const char* args;
  bool accepted;
  const char* detail;  // accepted: the decoded value as text ("" = not given); rejected: the error text
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::string decoded(const std::vector<ArgValue>& values) {
  if (values.empty()) return "";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<T, nlohmann::json>) {
          return v.dump();
        } else {
          return std::to_string(v);
        }
      },
      values[0]);
}

const char* const kCountError =
    "Invalid argument \"count\" for command \"get_match_history\": expected a whole number from -2147483648 to "
    "2147483647";
const char* const kGameIdError =
    "Invalid argument \"gameId\" for command \"debug_game_data\": expected a whole number from "
    "-9223372036854775808 to 9223372036854775807";

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesOrRejects) {
  const DecodeCase& c = GetParam();
  const Command* command = find_command(c.command);
  ASSERT_NE(command, nullptr);
  auto result = decode_args(command->name, command->args, nlohmann::json::parse(c.args));
  ASSERT_EQ(result.ok(), c.accepted) << (result.ok() ? "" : result.error());
  if (c.accepted) {
    EXPECT_EQ(decoded(result.value()), c.detail);
  } else {
    EXPECT_EQ(result.error(), c.detail);
    EXPECT_EQ(result.error_kind(), ErrorKind::kArgument);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    testing::Values(
        DecodeCase{"count_missing", "get_match_history", "{}", true, ""},
        DecodeCase{"count_null", "get_match_history", R"({"count":null})", true, ""},
        DecodeCase{"count_5", "get_match_history", R"({"count":5})", true, "5"},
        DecodeCase{"count_minus_1", "get_match_history", R"({"count":-1})", true, "-1"},
        DecodeCase{"count_min", "get_match_history", R"({"count":-2147483648})", true, "-2147483648"},
        DecodeCase{"count_max", "get_match_history", R"({"count":2147483647})", true, "2147483647"},
        DecodeCase{"count_too_big", "get_match_history", R"({"count":2147483648})", false, kCountError},
        DecodeCase{"count_too_small", "get_match_history", R"({"count":-2147483649})", false, kCountError},
        DecodeCase{"count_fraction", "get_match_history", R"({"count":1.5})", false, kCountError},
        DecodeCase{"count_whole_float", "get_match_history", R"({"count":5.0})", false, kCountError},
        DecodeCase{"count_string", "get_match_history", R"({"count":"5"})", false, kCountError},
        DecodeCase{"count_bool", "get_match_history", R"({"count":true})", false, kCountError},
        DecodeCase{"count_extra_keys", "get_match_history", R"({"count":3,"other":[1]})", true, "3"},
        DecodeCase{"game_id_missing", "debug_game_data", "{}", false,
                   "Missing required argument \"gameId\" for command \"debug_game_data\""},
        DecodeCase{"game_id_snake_case", "debug_game_data", R"({"game_id":5})", false,
                   "Missing required argument \"gameId\" for command \"debug_game_data\""},
        DecodeCase{"game_id_null", "debug_game_data", R"({"gameId":null})", false,
                   "Missing required argument \"gameId\" for command \"debug_game_data\""},
        DecodeCase{"game_id_negative", "debug_game_data", R"({"gameId":-42})", true, "-42"},
        DecodeCase{"game_id_i64_max", "debug_game_data", R"({"gameId":9223372036854775807})", true,
                   "9223372036854775807"},
        DecodeCase{"game_id_i64_min", "debug_game_data", R"({"gameId":-9223372036854775808})", true,
                   "-9223372036854775808"},
        DecodeCase{"game_id_2_pow_63", "debug_game_data", R"({"gameId":9223372036854775808})", false, kGameIdError},
        DecodeCase{"game_id_u64_overflow", "debug_game_data", R"({"gameId":18446744073709551616})", false,
                   kGameIdError},
        DecodeCase{"payload_missing", "sync_data", "{}", false,
                   "Missing required argument \"payload\" for command \"sync_data\""},
        DecodeCase{"payload_null", "sync_data", R"({"payload":null})", true, "null"},
        DecodeCase{"payload_number", "sync_data", R"({"payload":1.5})", true, "1.5"},
        DecodeCase{"payload_string", "sync_data", R"({"payload":"x"})", true, "\"x\""},
        DecodeCase{"payload_object", "sync_data", R"({"payload":{"b":1,"a":[true]}})", true,
                   R"({"a":[true],"b":1})"},
        DecodeCase{"no_args_extra_keys", "check_connection", R"({"anything":1})", true, ""},
        DecodeCase{"args_not_object", "check_connection", "[]", false,
                   "Arguments for command \"check_connection\" must be a JSON object"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(Registry, HoldsTheCommandsByExactName) {
  const std::vector<std::string> expected{"check_connection",   "get_profile",     "get_match_history",
                                          "debug_game_data",    "upload_size",     "sync_data",
                                          "fetch_server_stats", "get_sync_memory", "get_settings",
                                          "set_settings",       "get_champion_names"};
  std::vector<std::string> names;
  for (const Command& c : commands()) names.emplace_back(c.name);
  EXPECT_EQ(names, expected);
  // These alone make a run of --invoke ask the credential store for the token.
  std::vector<std::string> using_token;
  for (const Command& c : commands()) {
    if (c.uses_token) using_token.emplace_back(c.name);
  }
  EXPECT_EQ(using_token, (std::vector<std::string>{"sync_data", "fetch_server_stats", "get_settings", "set_settings"}));
  // And these alone make it load the champion table first.
  std::vector<std::string> naming;
  for (const Command& c : commands()) {
    if (c.names_champions) naming.emplace_back(c.name);
  }
  EXPECT_EQ(naming, (std::vector<std::string>{"get_match_history", "get_champion_names"}));
  for (const char* other : {"Check_Connection", "CHECK_CONNECTION", "check_connection ", "", "getProfile"}) {
    EXPECT_EQ(find_command(other), nullptr) << other;
  }
}

// A body receives its declared arguments as parameters, decoded.
CommandOutput echo(std::optional<std::int32_t> count, std::int64_t id, nlohmann::json payload, const CommandContext&) {
  return CommandOutput::success((count ? std::to_string(*count) : "none") + " " + std::to_string(id) + " " +
                                payload.dump());
}
constexpr Command kEcho =
    make_command<&echo, Optional<"count", std::int32_t>, Required<"id", std::int64_t>, Required<"payload", nlohmann::json>>(
        "echo");

TEST(TypedCommand, TheBodyReceivesTheDecodedArgumentsInOrder) {
  Settings settings;
  const CommandContext context{settings, {}};
  ASSERT_EQ(kEcho.args.size(), 3u);
  EXPECT_EQ(kEcho.args[1].key, "id");
  EXPECT_EQ(kEcho.args[1].kind, ArgKind::kInt64);
  EXPECT_TRUE(kEcho.args[2].required);
  auto out = kEcho.run(kEcho, nlohmann::json::parse(R"({"payload":{"b":[1]},"id":-7,"x":0})"), context);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), R"(none -7 {"b":[1]})");
  out = kEcho.run(kEcho, nlohmann::json::parse(R"({"count":3,"id":1,"payload":null})"), context);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), "3 1 null");
  out = kEcho.run(kEcho, nlohmann::json::parse(R"({"count":3,"payload":1})"), context);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Missing required argument \"id\" for command \"echo\"");
  EXPECT_EQ(out.error_kind(), ErrorKind::kArgument);
}

TEST(Dispatch, AnswersUnknownNamesAndBadJsonWithoutRunningABody) {
  Settings settings;
  const CommandContext context{settings, {}};
  auto unknown = dispatch("Check_Connection", "{}", context);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown command \"Check_Connection\"");
  EXPECT_EQ(unknown.error_kind(), ErrorKind::kArgument);

  auto bad_json = dispatch("get_match_history", "{count:", context);
  ASSERT_FALSE(bad_json.ok());
  EXPECT_THAT(bad_json.error(), testing::StartsWith("Arguments for command \"get_match_history\" are not valid "
                                                    "JSON: [json.exception.parse_error.101] parse error at line 1"));

  // Deeper than the documents' nesting limit: refused while parsing, never walked.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto too_deep = dispatch("sync_data", R"({"payload":)" + deep + "}", context);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(),
            "Arguments for command \"sync_data\" are not valid JSON: the document nests deeper than 128 levels");

  auto rejected = dispatch("get_match_history", R"({"count":1.5})", context);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), kCountError);
}

}  // namespace
}  // namespace rookbook
