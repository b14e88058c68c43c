#pragma once
// Windows build only, until encode_path_segment stops calling libcurl: the two
// libcurl functions src/core/text.cpp uses, with libcurl's behaviour (letters,
// digits and "-._~" stay, every other byte becomes %XX in capitals). Debian
// builds no libcurl for Windows; text_test checks these against the same rows
// as the Linux build.

#include <cstdlib>
#include <cstring>

using CURL = void;

inline char* curl_easy_escape(CURL*, const char* text, int length) {
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : std::strlen(text);
  char* out = static_cast<char*>(std::malloc(n * 3 + 1));
  if (out == nullptr) return nullptr;
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      *o++ = static_cast<char>(c);
    } else {
      *o++ = '%';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 0xF];
    }
  }
  *o = '\0';
  return out;
}

inline void curl_free(void* p) { std::free(p); }
