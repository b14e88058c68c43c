#pragma once
// Compact JSON writing for the records whose member order is fixed.
// nlohmann::json would sort the members; this writer keeps them as written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rookbook {

// Appends s as a JSON string with the standard escapes. Invalid UTF-8
// sequences become U+FFFD so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view s);

// Appends v in the shortest form that reads back to the same double, always
// with a fraction or an exponent (0.0, 5.0, 1e+20); non-finite values as null.
void append_json_f64(std::string& out, double v);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(bool b);
  void value(std::int32_t n);
  void value(std::int64_t n);
  void value(double d);
  void null();
  void value(const std::vector<std::int32_t>& numbers);

  template <typename T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

 private:
  void before_value();

  std::string& out_;
  // One entry per open container: whether it still awaits its first element.
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace rookbook
