#pragma once
// The command table: the six commands the page may call, their argument
// decoding, and one entry that runs a call by name.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace rookbook {

// The registry table, in the page's order.
std::span<const Command> commands();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const Command* find_command(std::string_view name);

// Checks every declared argument of `command` in `args` (a JSON object) and
// moves it into the decoded set; extra keys are ignored. The error text names
// the key and the command.
Result<Args> decode_args(const Command& command, nlohmann::json args);

// Runs one call: looks the name up, parses and decodes the arguments and runs
// the body. Every failure, unknown names and exceptions escaping the body
// included, is one error text.
CommandOutput dispatch(std::string_view name, std::string_view args_json, const CommandContext& context);

// The answer for a name outside the table.
std::string unknown_command_text(std::string_view name);

}  // namespace rookbook
