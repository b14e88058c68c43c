#include "core/text.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <new>


namespace rookbook {

Utf8Step utf8_step(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, true};
  // Expected length and the allowed range of the second byte (Unicode table 3-7).
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  }
  if (len == 0) return {1, false};
  // The longest valid prefix forms one maximal subpart.
  std::size_t k = 1;
  while (k < len && i + k < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    ++k;
  }
  return {k, k == len};
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s, i);
    if (step.valid) {
      out.append(s.substr(i, step.length));
    } else {
      out.append(kReplacementCharacter);
    }
    i += step.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string one_line(std::string_view text, std::size_t max_bytes) {
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
  std::string out;
  std::size_t fits = 0;  // the length of `out` that leaves room for the ellipsis
  bool blank = false;    // a blank is owed before the next character
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = utf8_step(text, i);
    std::string_view piece = step.valid ? text.substr(i, step.length) : kReplacementCharacter;
    i += step.length;
    const auto b0 = static_cast<unsigned char>(piece[0]);
    const bool c1 = b0 == 0xC2 && static_cast<unsigned char>(piece[1]) <= 0x9F;
    if (b0 <= 0x20 || b0 == 0x7F || c1) {
      blank = !out.empty();
      continue;
    }
    const std::size_t need = (blank ? 1 : 0) + piece.size();
    if (out.size() + need > max_bytes) {
      out.resize(fits);  // after a character, never after a blank
      return out.append(kEllipsis);
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.append(piece);
    if (out.size() + kEllipsis.size() <= max_bytes) fits = out.size();
  }
  return out;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escape(std::string& out, const char* prefix, unsigned value) {
  out.append(prefix);
  out.push_back(kHexDigits[(value >> 4) & 0xF]);
  out.push_back(kHexDigits[value & 0xF]);
}

// One pass for both forms: `json` writes \u00NN and lets JSON's blanks pass.
std::string escape_controls(std::string_view s, bool json) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const Utf8Step step = utf8_step(s, i);
      if (!step.valid) {
        out.append(kReplacementCharacter);
      } else if (b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
        append_escape(out, "\\u00", static_cast<unsigned char>(s[i + 1]));  // U+0080 to U+009F
      } else {
        out.append(s.substr(i, step.length));
      }
      i += step.length;
      continue;
    }
    const bool control = b < 0x20 || b == 0x7F;
    if (!control || (json && (b == '\t' || b == '\n' || b == '\r'))) {
      out.push_back(static_cast<char>(b));
    } else {
      append_escape(out, json ? "\\u00" : "\\x", b);
    }
    ++i;
  }
  return out;
}

void write_line(std::FILE* to, const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

}  // namespace

std::string escape_controls(std::string_view text) { return escape_controls(text, false); }

std::string escape_controls_in_json(std::string_view json) { return escape_controls(json, true); }

void print_line(std::FILE* to, std::string_view text) { write_line(to, escape_controls(text)); }

void print_json_line(std::FILE* to, std::string_view json) { write_line(to, escape_controls_in_json(json)); }

std::string encode_path_segment(std::string_view text) {
  // Letters, digits and "-._~" stay (RFC 3986's unreserved); every other byte becomes %XX.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  // "." and ".." alone would still walk the path.
  if (out == ".") return "%2E";
  if (out == "..") return "%2E%2E";
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], left == 2 ? kAlphabet[(n >> 6) & 63] : '=', '='};
  }
  return out;
}

std::string_view reason_phrase(long status) {
  static constexpr std::array<std::pair<int, std::string_view>, 61> kPhrases{{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  }};
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return "<unknown status code>";
}

}  // namespace rookbook
