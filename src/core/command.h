#pragma once
// What a command is: its declared arguments, the decoded arguments its body
// receives, what else the body may use, and what it answers. The table of
// commands itself lives with the program, which is the only place that knows
// every subsystem.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace rookbook {

struct Settings;

// Everything a command body may use besides its arguments.
struct CommandContext {
  const Settings& settings;
  std::stop_token stop;  // set when the program is closing
};

// Success carries the compact JSON text the page receives.
using CommandOutput = Result<std::string>;

// What the native side tells the page unasked: an event's name and its JSON
// payload. Callable from any thread.
using EventSink = std::function<void(std::string_view name, std::string payload_json)>;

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
  // Required arguments: asking for one that was not decoded, or as another
  // kind, throws std::logic_error (a fault of the command table, not of the page).
  std::int64_t int64(std::string_view key) const;
  const nlohmann::json& json(std::string_view key) const;

 private:
  const Value* find(std::string_view key) const;
  template <typename T>
  const T& required(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

using CommandBody = CommandOutput (*)(const Args&, const CommandContext&);

struct Command {
  std::string_view name;
  std::span<const ArgSpec> args;
  CommandBody body;
};

}  // namespace rookbook
