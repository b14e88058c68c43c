#pragma once
// What a command is: its name, its arguments declared with their keys and C++
// types, and a body that receives them as parameters. Each command is
// declared beside its body:
//
//   CommandOutput get_match_history(std::optional<std::int32_t> count, const CommandContext& context);
//   inline constexpr Command kGetMatchHistory =
//       make_command<&get_match_history, Optional<"count", std::int32_t>>("get_match_history");
//
// A body whose parameters do not match its declared arguments does not
// compile. The table of commands lives with the program, which is the only
// place that knows every subsystem.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace rookbook {

struct Settings;
class SettingsHolder;

// Everything a command body may use besides its arguments.
struct CommandContext {
  const Settings& settings;  // the snapshot this call started with
  std::stop_token stop;      // set when the program is closing
  // Where changed settings go, for later calls; none where they cannot change.
  SettingsHolder* settings_holder = nullptr;
};

// Success carries the compact JSON text the page receives.
using CommandOutput = Result<std::string>;

// What the native side tells the page unasked: an event's name and its JSON
// payload. Callable from any thread.
using EventSink = std::function<void(std::string_view name, std::string payload_json)>;

enum class ArgKind { kInt32, kInt64, kAnyJson };

struct ArgDeclaration {
  std::string_view key;
  ArgKind kind;
  bool required;
};

// One decoded argument, in declared order: nothing when an optional one was
// missing or null.
using ArgValue = std::variant<std::monostate, std::int32_t, std::int64_t, nlohmann::json>;

// Checks every declared argument in `args` (a JSON object) and moves it into
// the decoded list; extra keys are ignored. The error names the key and the command.
Result<std::vector<ArgValue>> decode_args(std::string_view command, std::span<const ArgDeclaration> declared,
                                          nlohmann::json args);

// The errors of a call that never reaches a body.
Error unknown_command(std::string_view name);
Error unreadable_arguments(std::string_view command, std::string_view detail);

// ---- Declaring arguments ----------------------------------------------------------

// A key written in a template argument: Optional<"count", std::int32_t>.
template <std::size_t N>
struct ArgKey {
  char text[N]{};
  constexpr ArgKey(const char (&key)[N]) { std::copy_n(key, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <typename T>
constexpr ArgKind arg_kind() {
  if constexpr (std::is_same_v<T, std::int32_t>) {
    return ArgKind::kInt32;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return ArgKind::kInt64;
  } else {
    static_assert(std::is_same_v<T, nlohmann::json>, "an argument is a std::int32_t, a std::int64_t or any JSON value");
    return ArgKind::kAnyJson;
  }
}

// The body receives a T; a missing argument is refused, and so is null
// unless T takes any JSON value.
template <ArgKey Key, typename T>
struct Required {
  using Parameter = T;
  static constexpr ArgDeclaration declaration{Key.view(), arg_kind<T>(), true};
  static T take(ArgValue& v) { return std::get<T>(std::move(v)); }
};

// The body receives a std::optional<T>, empty when the argument is missing or null.
template <ArgKey Key, typename T>
struct Optional {
  using Parameter = std::optional<T>;
  static constexpr ArgDeclaration declaration{Key.view(), arg_kind<T>(), false};
  static std::optional<T> take(ArgValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return std::get<T>(std::move(v));
  }
};

// ---- Commands ---------------------------------------------------------------------

struct Command {
  std::string_view name;
  std::span<const ArgDeclaration> args;
  // Its answer names champions: a run of this one command alone (--invoke)
  // loads the champion names first.
  bool names_champions = false;
  // It sends or reports the community server's token: a run of it alone
  // (--invoke) asks the system's credential store; the others never wait on it.
  bool uses_token = false;
  // Decodes `args` (any JSON value) as declared and runs the body with them.
  CommandOutput (*run)(const Command& self, nlohmann::json args, const CommandContext& context);
};

namespace detail {

template <typename... Args>
inline constexpr std::array<ArgDeclaration, sizeof...(Args)> kArgDeclarations{Args::declaration...};

template <auto Body, typename... Args>
CommandOutput run_command(const Command& self, nlohmann::json args, const CommandContext& context) {
  auto decoded = decode_args(self.name, self.args, std::move(args));
  if (!decoded.ok()) return CommandOutput::failure(decoded.error_info());
  std::vector<ArgValue> values = std::move(decoded).value();
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return Body(Args::take(values[I])..., context);
  }(std::index_sequence_for<Args...>{});
}

}  // namespace detail

struct CommandTraits {
  bool names_champions = false;
  bool uses_token = false;
};

template <auto Body, typename... Args>
constexpr Command make_command(std::string_view name, CommandTraits traits = {}) {
  static_assert(std::is_same_v<decltype(Body), CommandOutput (*)(typename Args::Parameter..., const CommandContext&)>,
                "a body takes the declared arguments' types, in order, then the context");
  return Command{name, detail::kArgDeclarations<Args...>, traits.names_champions, traits.uses_token,
                 &detail::run_command<Body, Args...>};
}

}  // namespace rookbook
