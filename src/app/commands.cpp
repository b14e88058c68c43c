#include "app/commands.h"

#include <array>
#include <limits>
#include <new>
#include <stdexcept>

#include "community/community_client.h"
#include "community/sync_memory.h"
#include "core/errors.h"
#include "core/json_document.h"
#include "core/json_read.h"
#include "lcu/connection.h"
#include "lcu/profile.h"
#include "matches/game_dump.h"
#include "matches/match_history.h"

namespace rookbook {
namespace {

constexpr std::array<ArgSpec, 1> kCountArg{{{"count", ArgKind::kInt32, false}}};
constexpr std::array<ArgSpec, 1> kGameIdArg{{{"gameId", ArgKind::kInt64, true}}};
constexpr std::array<ArgSpec, 1> kPayloadArg{{{"payload", ArgKind::kAnyJson, true}}};

// name -> body; each body lives in the file named after what it does.
const std::array<Command, 7> kCommands{{
    {"check_connection", {}, &check_connection},           // src/lcu/connection.cpp
    {"get_profile", {}, &get_profile},                     // src/lcu/profile.cpp
    {"get_match_history", kCountArg, &get_match_history},  // src/matches/match_history.cpp
    {"debug_game_data", kGameIdArg, &debug_game_data},     // src/matches/game_dump.cpp
    {"sync_data", kPayloadArg, &sync_data},                // src/community/community_client.cpp
    {"fetch_server_stats", {}, &fetch_server_stats},       // src/community/community_client.cpp
    {"get_sync_memory", {}, &get_sync_memory},             // src/community/sync_memory.cpp
}};

// Appended in place: GCC 12 at -O3 misreads "x" + std::string as an overlapping copy (its bug 105329).
std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.append(1, '"').append(s).append(1, '"');
  return out;
}

std::string invalid_text(const ArgSpec& declared, std::string_view command) {
  std::string expected;
  switch (declared.kind) {
    case ArgKind::kInt32: expected = "a whole number from -2147483648 to 2147483647"; break;
    case ArgKind::kInt64: expected = "a whole number from -9223372036854775808 to 9223372036854775807"; break;
    case ArgKind::kAnyJson: expected = "a JSON value"; break;
  }
  return "Invalid argument " + quoted(declared.key) + " for command " + quoted(command) + ": expected " + expected;
}

// An integer token that fits T; floats never qualify, even 5.0.
template <typename T>
std::optional<T> integer_in_range(const nlohmann::json& v) {
  const auto n = json_int64(v);
  if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*n);
}

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string unknown_command_text(std::string_view name) { return "Unknown command " + quoted(name); }

Result<Args> decode_args(const Command& command, nlohmann::json args) {
  if (!args.is_object()) {
    return Result<Args>::failure("Arguments for command " + quoted(command.name) + " must be a JSON object");
  }
  Args out;
  for (const ArgSpec& declared : command.args) {
    auto it = args.find(std::string(declared.key));
    const bool given = it != args.end() && (declared.kind == ArgKind::kAnyJson || !it->is_null());
    if (!given) {
      if (declared.required) {
        return Result<Args>::failure("Missing required argument " + quoted(declared.key) + " for command " +
                                     quoted(command.name));
      }
      continue;
    }
    switch (declared.kind) {
      case ArgKind::kInt32: {
        const auto n = integer_in_range<std::int32_t>(*it);
        if (!n) return Result<Args>::failure(invalid_text(declared, command.name));
        out.set(declared.key, *n);
        break;
      }
      case ArgKind::kInt64: {
        const auto n = integer_in_range<std::int64_t>(*it);
        if (!n) return Result<Args>::failure(invalid_text(declared, command.name));
        out.set(declared.key, *n);
        break;
      }
      case ArgKind::kAnyJson:
        out.set(declared.key, std::move(*it));
        break;
    }
  }
  return Result<Args>::success(std::move(out));
}

CommandOutput dispatch(std::string_view name, std::string_view args_json, const CommandContext& context) {
  const Command* command = find_command(name);
  if (command == nullptr) return CommandOutput::failure(unknown_command_text(name));
  auto parsed = parse_document(args_json);
  if (!parsed.ok()) {
    return CommandOutput::failure("Arguments for command " + quoted(name) + " are not valid JSON: " + parsed.error());
  }
  // The arguments move into the decoded set: a payload is never copied.
  auto args = decode_args(*command, std::move(parsed).value());
  if (!args.ok()) return CommandOutput::failure(args.error());
  // Whatever escapes a body, out of memory included, is this call's error and
  // never the program's end.
  try {
    return command->body(args.value(), context);
  } catch (const std::bad_alloc&) {
    return CommandOutput::failure(std::string(errors::kInternal) + "out of memory");
  } catch (const std::exception& e) {
    return CommandOutput::failure(std::string(errors::kInternal) + e.what());
  } catch (...) {
    return CommandOutput::failure(std::string(errors::kInternal) + "an unknown failure");
  }
}

}  // namespace rookbook
