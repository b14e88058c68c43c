#include "core/command.h"

#include <limits>

#include "core/json_read.h"

namespace rookbook {
namespace {

// Appended in place: GCC 12 at -O3 misreads "x" + std::string as an overlapping copy (its bug 105329).
std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.append(1, '"').append(s).append(1, '"');
  return out;
}

Error invalid(const ArgDeclaration& declared, std::string_view command) {
  std::string expected;
  switch (declared.kind) {
    case ArgKind::kInt32: expected = "a whole number from -2147483648 to 2147483647"; break;
    case ArgKind::kInt64: expected = "a whole number from -9223372036854775808 to 9223372036854775807"; break;
    case ArgKind::kAnyJson: expected = "a JSON value"; break;
  }
  return {ErrorKind::kArgument,
          "Invalid argument " + quoted(declared.key) + " for command " + quoted(command) + ": expected " + expected};
}

// An integer token that fits T; floats never qualify, even 5.0.
template <typename T>
std::optional<T> integer_in_range(const nlohmann::json& v) {
  const auto n = json_int64(v);
  // The range is checked on the 64-bit value before the cast: 2147483648 gives nothing for
  // std::int32_t instead of wrapping to a negative number.
  if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*n);
}

}  // namespace

Error unknown_command(std::string_view name) { return {ErrorKind::kArgument, "Unknown command " + quoted(name)}; }

Error unreadable_arguments(std::string_view command, std::string_view detail) {
  return {ErrorKind::kArgument, "Arguments for command " + quoted(command) + " are not valid JSON: " + std::string(detail)};
}

Result<std::vector<ArgValue>> decode_args(std::string_view command, std::span<const ArgDeclaration> declared,
                                          nlohmann::json args) {
  using R = Result<std::vector<ArgValue>>;
  if (!args.is_object()) {
    return R::failure(ErrorKind::kArgument, "Arguments for command " + quoted(command) + " must be a JSON object");
  }
  std::vector<ArgValue> out;
  out.reserve(declared.size());
  for (const ArgDeclaration& arg : declared) {
    auto it = args.find(std::string(arg.key));
    // Null counts as missing for the integer kinds, so {"count": null} leaves an optional count
    // empty and is refused for a required one. For kAnyJson null is itself a value and is passed
    // on.
    const bool given = it != args.end() && (arg.kind == ArgKind::kAnyJson || !it->is_null());
    if (!given) {
      if (arg.required) {
        return R::failure(ErrorKind::kArgument,
                          "Missing required argument " + quoted(arg.key) + " for command " + quoted(command));
      }
      // The empty slot holds std::monostate, which Optional::take turns into std::nullopt. Without
      // it every later argument would move down one index.
      out.emplace_back();
      continue;
    }
    switch (arg.kind) {
      case ArgKind::kInt32: {
        const auto n = integer_in_range<std::int32_t>(*it);
        if (!n) return R::failure(invalid(arg, command));
        // The alternative must match the declared kind, because take reads it with std::get<T>,
        // which throws on any other.
        out.emplace_back(std::in_place_type<std::int32_t>, *n);
        break;
      }
      case ArgKind::kInt64: {
        const auto n = integer_in_range<std::int64_t>(*it);
        if (!n) return R::failure(invalid(arg, command));
        out.emplace_back(std::in_place_type<std::int64_t>, *n);
        break;
      }
      case ArgKind::kAnyJson:
        // The arguments move into the decoded list: a payload is never copied.
        out.emplace_back(std::in_place_type<nlohmann::json>, std::move(*it));
        break;
    }
  }
  return R::success(std::move(out));
}

}  // namespace rookbook
