#include "shell/bridge_messages.h"

#include "core/json_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace rookbook::shell {
namespace {

using Json = nlohmann::json;

// What a handler was asked, and what it answers: the command's name and
// arguments echoed, or an error for "fail", or a throw for "throw".
struct Asked {
  std::string name;
  std::string args;
};

CommandHandler recording(std::vector<Asked>& asked) {
  return [&asked](std::string_view name, std::string_view args, std::stop_token) -> CommandOutput {
    asked.push_back({std::string(name), std::string(args)});
    if (name == "fail") return CommandOutput::failure(ErrorKind::kNotFound, "League Client not found. \"Quoted\"");
    if (name == "throw") throw std::runtime_error("broken");
    if (name == "nothing") return CommandOutput::success("");
    return CommandOutput::success(R"({"echo":)" + std::string(args) + "}");
  };
}

// The page's message through the bridge: read, run, answered.
std::string through_bridge(std::string_view message, std::vector<Asked>& asked) {
  PageMessage read = read_page_message(message);
  if (auto* call = std::get_if<CommandCall>(&read)) return run_call(*call, recording(asked), {});
  if (auto* refused = std::get_if<RefusedMessage>(&read)) {
    return refused->id ? answer_message(*refused->id, CommandOutput::failure(ErrorKind::kArgument, refused->reason))
                       : "refused: " + refused->reason;
  }
  return "open: " + std::get<OpenUrl>(read).url;
}

TEST(BridgeMessages, ACallRunsTheCommandAndAnswersWithItsResult) {
  std::vector<Asked> asked;
  const Json answer = Json::parse(through_bridge(R"({"id":7,"name":"get_profile","args":"{\"count\":3}"})", asked));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, "get_profile");
  EXPECT_EQ(asked[0].args, R"({"count":3})");
  EXPECT_EQ(answer, Json::parse(R"({"id":7,"ok":true,"payload":{"echo":{"count":3}}})"));
}

TEST(BridgeMessages, ArgumentsMayComeAsTextOrAsAValue) {
  struct Case {
    const char* message;
    const char* args;  // what the handler receives
  };
  const Case cases[] = {
      {R"({"id":1,"name":"c","args":"{\"a\":[1,2]}"})", R"({"a":[1,2]})"},
      {R"({"id":1,"name":"c","args":{"a":[1,2]}})", R"({"a":[1,2]})"},
      {R"({"id":1,"name":"c"})", "{}"},
      {R"({"id":1,"name":"c","args":null})", "{}"},
      // Text that is not JSON reaches the command, whose own reading refuses it.
      {R"({"id":1,"name":"c","args":"not json"})", "not json"},
      {R"({"id":1,"name":"c","args":[1]})", "[1]"},
  };
  for (const Case& c : cases) {
    std::vector<Asked> asked;
    through_bridge(c.message, asked);
    ASSERT_EQ(asked.size(), 1u) << c.message;
    EXPECT_EQ(asked[0].args, c.args) << c.message;
  }
}

TEST(BridgeMessages, AFailedCommandAnswersWithItsErrorText) {
  std::vector<Asked> asked;
  const Json answer = Json::parse(through_bridge(R"({"id":3,"name":"fail","args":"{}"})", asked));
  EXPECT_EQ(answer, (Json{{"id", 3}, {"ok", false}, {"payload", "League Client not found. \"Quoted\""}}));
}

TEST(BridgeMessages, AThrowingCommandAnswersAsAnInternalError) {
  std::vector<Asked> asked;
  const Json answer = Json::parse(through_bridge(R"({"id":4,"name":"throw"})", asked));
  EXPECT_EQ(answer, (Json{{"id", 4}, {"ok", false}, {"payload", "Internal error: broken"}}));
}

TEST(BridgeMessages, AnEmptyResultIsSentAsNull) {
  std::vector<Asked> asked;
  EXPECT_EQ(Json::parse(through_bridge(R"({"id":5,"name":"nothing"})", asked)),
            (Json{{"id", 5}, {"ok", true}, {"payload", nullptr}}));
}

TEST(BridgeMessages, AnOpenUrlMessageIsReadAsOne) {
  const PageMessage read = read_page_message(R"({"openUrl":"https://site.example/a?b=1"})");
  ASSERT_TRUE(std::holds_alternative<OpenUrl>(read));
  EXPECT_EQ(std::get<OpenUrl>(read).url, "https://site.example/a?b=1");
}

// Messages nothing acts on: no command runs, and a reason is given; a call
// whose id was read is answered as failed, so that the page's promise settles.
TEST(BridgeMessages, MalformedMessagesAreRefused) {
  struct Case {
    std::string message;
    const char* reason;  // a part of the reason
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {"", "could not be read as JSON", std::nullopt},
      {"{", "could not be read as JSON", std::nullopt},
      {R"({"id":1,"name":"c"} trailing)", "could not be read as JSON", std::nullopt},
      {"\"a string\"", "not a JSON object", std::nullopt},
      {"[1,2]", "not a JSON object", std::nullopt},
      {"42", "not a JSON object", std::nullopt},
      {"null", "not a JSON object", std::nullopt},
      {R"({"name":"c"})", "no \"id\"", std::nullopt},
      {R"({"id":"1","name":"c"})", "\"id\" is not a whole number", std::nullopt},
      {R"({"id":1.5,"name":"c"})", "\"id\" is not a whole number", std::nullopt},
      {R"({"id":-1,"name":"c"})", "\"id\" is not a whole number", std::nullopt},
      {R"({"id":9007199254740993,"name":"c"})", "\"id\" is not a whole number", std::nullopt},
      {R"({"id":99999999999999999999999,"name":"c"})", "\"id\" is not a whole number", std::nullopt},
      {R"({"id":2})", "\"name\" is missing", 2},
      {R"({"id":2,"name":7})", "\"name\" is missing or not a string", 2},
      {R"({"openUrl":5})", "\"openUrl\" is not a string", std::nullopt},
      {R"({"openUrl":"https://a.example","id":1,"name":"c"})", "both a call and a link", std::nullopt},
  };
  for (const Case& c : cases) {
    const PageMessage read = read_page_message(c.message);
    ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << c.message;
    const RefusedMessage& refused = std::get<RefusedMessage>(read);
    EXPECT_NE(refused.reason.find(c.reason), std::string::npos) << c.message << ": " << refused.reason;
    EXPECT_EQ(refused.reason.rfind("The page's message was refused: ", 0), 0u) << refused.reason;
    EXPECT_EQ(refused.id, c.id) << c.message;
  }
}

TEST(BridgeMessages, ARefusedCallIsAnsweredAndRunsNothing) {
  std::vector<Asked> asked;
  const Json answer = Json::parse(through_bridge(R"({"id":9,"name":false})", asked));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(answer["id"], 9);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_TRUE(answer["payload"].is_string());
}

TEST(BridgeMessages, DeepMessagesAreRefused) {
  // The message itself is one level: its arguments may nest 127 more.
  const auto nested = [](std::size_t levels) {
    return R"({"id":1,"name":"c","args":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(std::holds_alternative<CommandCall>(read_page_message(nested(kMaxDocumentDepth - 1))));
  for (const std::size_t levels : {std::size_t{kMaxDocumentDepth}, std::size_t{100000}}) {
    const PageMessage read = read_page_message(nested(levels));
    ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read)) << levels;
    EXPECT_NE(std::get<RefusedMessage>(read).reason.find("nests deeper than 128 levels"), std::string::npos)
        << std::get<RefusedMessage>(read).reason;
  }
}

TEST(BridgeMessages, OversizedMessagesAreRefusedUnread) {
  const std::string prefix = R"({"id":1,"name":"c","args":")";
  std::string message = prefix + std::string(kMaxPageMessageBytes - prefix.size() - 2, 'a') + "\"}";
  ASSERT_EQ(message.size(), kMaxPageMessageBytes);
  EXPECT_TRUE(std::holds_alternative<CommandCall>(read_page_message(message)));
  message.insert(prefix.size(), "a");
  const PageMessage read = read_page_message(message);
  ASSERT_TRUE(std::holds_alternative<RefusedMessage>(read));
  EXPECT_NE(std::get<RefusedMessage>(read).reason.find("larger than 16 MiB"), std::string::npos);
  EXPECT_FALSE(std::get<RefusedMessage>(read).id);
}

TEST(BridgeMessages, AnswersAndEventsAreJsonObjects) {
  EXPECT_EQ(Json::parse(answer_message(12, CommandOutput::success(R"([1,{"a":"b"}])"))),
            Json::parse(R"({"id":12,"ok":true,"payload":[1,{"a":"b"}]})"));
  EXPECT_EQ(Json::parse(answer_message(kMaxCallId, CommandOutput::failure(ErrorKind::kParse, "bad\nline\x01"))),
            (Json{{"id", kMaxCallId}, {"ok", false}, {"payload", "bad\nline\x01"}}));
  EXPECT_EQ(Json::parse(event_message("lcu-update", R"({"phase":"InProgress"})")),
            Json::parse(R"({"event":"lcu-update","payload":{"phase":"InProgress"}})"));
  EXPECT_EQ(Json::parse(event_message("a\"b", "")), (Json{{"event", "a\"b"}, {"payload", nullptr}}));
  // Text that is not UTF-8 is still written as valid JSON.
  EXPECT_NO_THROW(Json::parse(answer_message(1, CommandOutput::failure(ErrorKind::kParse, "\xff\xfe"))));
}

TEST(BridgeMessages, OnlyHttpsLinksAreOpened) {
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://site.example/", true},
      {"https://site.example", true},
      {"https://site.example:8443/a?b=c#d", true},
      {"https://[::1]/", true},
      {"http://site.example/", false},
      {"HTTPS://site.example/", false},
      {"mailto:someone@example.com", false},
      {"tel:+15550100", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///path", false},
      {"https://user@site.example/", false},
      {"https://site.example/a b", false},
      {"https://site.example/\"x", false},
      {"https://site.example\\..\\x", false},
      {"https://site.example/\n", false},
      {"https://:443/", false},
      {"https://site.example/" + std::string(9000, 'a'), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_url(c.url), c.opens) << c.url;
}

}  // namespace
}  // namespace rookbook::shell
