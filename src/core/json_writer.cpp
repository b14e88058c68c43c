/*
 * Appends compact JSON to a string the caller owns, in the order the calls are made. Each key and
 * value first passes through before_value, which places commas from two pieces of shared state:
 * the stack of open containers and the flag set by a key. Calls must therefore nest properly, with
 * one value after each key, as the writer checks neither.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>

#include "core/text.h"

namespace rookbook {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of characters that stand as they are goes out in one piece.
    std::size_t plain = i;
    while (plain < s.size()) {
      const auto p = static_cast<unsigned char>(s[plain]);
      // Bytes from 0x80 up leave the run too, so that they are checked as UTF-8 below.
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(s, i);
      out.append(step.valid ? s.substr(i, step.length) : kReplacementCharacter);
      i += step.length;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void append_json_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // The shortest digits that read back to v, and their decimal exponent.
  char buf[32];
  // 32 bytes suffice: the longest shortest form of a double, such as -1.7976931348623157e+308, has
  // 24 characters.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));  // "-d.ddde+XX"
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text.front());
  // A single digit has no point, so e is 1. Otherwise the point at index 1 is skipped: 1.234e+01
  // gives 1234.
  if (e > 1) digits.append(text.substr(2, e - 2));
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars accepts a minus but no plus, and would leave the exponent at 0.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // Laid out as a fraction near 1, with an exponent beyond: 1234e7 is
  // 12340000000.0, 1234e-2 is 12.34, 1234e-6 is 0.001234, 1234e30 is 1.234e33.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // 5e+00 has length 1 and point 1, so no zeros are added and 5.0 comes out.
  if (point >= length && point <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - length), '0');
    out.append(".0");
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else {
    out.push_back(digits.front());
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(exponent));
  }
}

// A value after a key takes no comma, since the key already placed it. At the top level the stack
// is empty and nothing is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  // Pushed after before_value, so the comma is settled in the parent's entry, not the new one.
  first_.push_back(true);
}

void JsonWriter::end_object() {
  out_.push_back('}');
  // Needs a matching begin_object, as popping an empty vector is undefined.
  first_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void JsonWriter::end_array() {
  out_.push_back(']');
  first_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::key(JsonName name) {
  before_value();
  out_.push_back('"');
  out_.append(name.text());
  out_.append("\":", 2);
  after_key_ = true;
}

void JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::value(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void JsonWriter::value(std::int32_t n) { value(static_cast<std::int64_t>(n)); }

void JsonWriter::value(std::int64_t n) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
}

void JsonWriter::value(double d) {
  before_value();
  append_json_f64(out_, d);
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

}  // namespace rookbook
