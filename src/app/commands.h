#pragma once
// The command registry: the six commands the page may call, their argument
// decoding, and one entry that runs a call by name.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/result.h"

namespace rookbook {

struct Settings;

// Everything a command body may use besides its arguments.
struct CommandContext {
  const Settings& settings;
  std::stop_token stop;  // set when the program is closing
};

// Success carries the compact JSON text the page receives.
using CommandOutput = Result<std::string>;

enum class ArgKind { kInt32, kInt64, kAnyJson };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool required;
};

// Arguments after decoding: only the declared keys, each of its declared type.
class Args {
 public:
  using Value = std::variant<std::int32_t, std::int64_t, nlohmann::json>;

  void set(std::string_view key, Value v) { values_.emplace_back(key, std::move(v)); }
  // Nothing when the optional argument was missing or null.
  std::optional<std::int32_t> int32(std::string_view key) const;
  std::int64_t int64(std::string_view key) const;
  const nlohmann::json& json(std::string_view key) const;

 private:
  const Value* find(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

using CommandBody = CommandOutput (*)(const Args&, const CommandContext&);

struct Command {
  std::string_view name;
  std::span<const ArgSpec> args;
  CommandBody body;
};

// The registry table, in the page's order.
std::span<const Command> commands();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const Command* find_command(std::string_view name);

// Checks every declared argument of `command` in `args` (a JSON object);
// extra keys are ignored. The error text names the key and the command.
Result<Args> decode_args(const Command& command, const nlohmann::json& args);

// Runs one call: looks the name up, parses and decodes the arguments and runs
// the body. Every failure, unknown names included, is one error text.
CommandOutput dispatch(std::string_view name, std::string_view args_json, const CommandContext& context);

// The answer for a name outside the table.
std::string unknown_command_text(std::string_view name);

}  // namespace rookbook
