#pragma once
// The command table: the commands the page may call, and one entry that runs
// a call by name.

#include <span>
#include <string>
#include <string_view>

#include "core/command.h"

namespace rookbook {

// The registry table, in the page's order.
std::span<const Command> commands();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const Command* find_command(std::string_view name);

// Runs one call: looks the name up, parses and decodes the arguments and runs
// the body. Every failure, unknown names and exceptions escaping the body
// included, is one error.
CommandOutput dispatch(std::string_view name, std::string_view args_json, const CommandContext& context);

}  // namespace rookbook
