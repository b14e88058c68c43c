#pragma once
// Compact JSON writing for the records whose member order is fixed.
// nlohmann::json would sort the members; this writer keeps them as written.
// nlohmann::ordered_json would keep them too and writes the same bytes, but
// building one for the 200-game history and dumping it takes 13.3 ms against
// 3.1 ms here (bench/record_writer_bench), and holds a second copy of every
// record while it does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rookbook {

// Appends s as a JSON string with the standard escapes. Each maximal invalid
// UTF-8 subpart becomes U+FFFD (as utf8_lossy), so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view s);

// Appends v in the shortest form that reads back to the same double, always
// with a fraction or an exponent (0.0, 5.0, 0.001234, 1e20, 1.5372286728091293e17);
// non-finite values as null.
void append_json_f64(std::string& out, double v);

// A member name fixed in the program, written as it stands: checked when the
// program is compiled to need no escaping (printable ASCII, no quote or
// backslash), so writing it is a copy.
class JsonName {
 public:
  consteval explicit JsonName(const char* name) : text_(name) {
    for (const char c : text_) {
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') throw "a member name that needs escaping";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void key(JsonName name);

  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(bool b);
  void value(std::int32_t n);
  void value(std::int64_t n);
  void value(double d);
  void null();
  template <typename T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  }
  template <typename T>
  void value(const std::vector<T>& items) {
    begin_array();
    for (const T& item : items) value(item);
    end_array();
  }
  // A record, through its write_json(JsonWriter&, const Record&).
  template <typename Record>
    requires requires(JsonWriter& w, const Record& r) { write_json(w, r); }
  void value(const Record& record) {
    write_json(*this, record);
  }

  template <typename T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  template <typename T>
  void field(JsonName name, const T& v) {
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
