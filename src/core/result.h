#pragma once
// A command's outcome: a value, or an error: its kind, for the program, and
// one human-readable text, for the page.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace rookbook {

// The kinds of failure a command answers with (core/errors.h holds the texts).
enum class ErrorKind {
  kArgument,       // an unknown command, or arguments the command cannot take
  kNotFound,       // the League Client is not running
  kConnection,     // a request got no answer
  kParse,          // an answer, a file or a document could not be read
  kMissingData,    // an answer lacks what the command needs
  kConfiguration,  // a setting is missing or unusable
  kServer,         // the community server answered with a failure status
  kSerialize,      // a document could not be written
  kInternal,       // a fault that escaped a command body
};

struct Error {
  ErrorKind kind;
  std::string text;
};

// A fixed error: a kind and a sentence known when the program is built.
struct ErrorText {
  ErrorKind kind;
  std::string_view text;
  Error operator+(std::string_view detail) const { return {kind, std::string(text).append(detail)}; }
  operator Error() const { return {kind, std::string(text)}; }
};

template <typename T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(Error error) { return Result(std::in_place_index<1>, std::move(error)); }
  static Result failure(ErrorKind kind, std::string text) { return failure(Error{kind, std::move(text)}); }

  bool ok() const { return state_.index() == 0; }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // The error's text, as the page shows it.
  const std::string& error() const { return std::get<1>(state_).text; }
  ErrorKind error_kind() const { return std::get<1>(state_).kind; }
  const Error& error_info() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, typename V>
  Result(std::in_place_index_t<I> tag, V&& v) : state_(tag, std::forward<V>(v)) {}
  std::variant<T, Error> state_;
};

}  // namespace rookbook
