#pragma once
// Small solid placeholder images for the stand-in Data Dragon.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace standin {

inline std::string png_chunk(const char* type, const std::string& data) {
  std::string out;
  const auto len = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((len >> s) & 0xFF));
  const std::string body = std::string(type, 4) + data;
  out += body;
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((crc >> s) & 0xFF));
  return out;
}

// A size x size RGB image: a disc of `rgb` with a lighter ring, on a dark square.
inline std::string placeholder_png(int size, std::uint32_t rgb) {
  std::string raw;
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);
    for (int x = 0; x < size; ++x) {
      const double d = (x - c) * (x - c) + (y - c) * (y - c);
      std::uint32_t px = 0x1a1a2e;
      if (d < c * c * 0.55) px = rgb;
      else if (d < c * c * 0.8) px = ((rgb >> 1) & 0x7f7f7f) + 0x404040;
      raw.push_back(static_cast<char>((px >> 16) & 0xFF));
      raw.push_back(static_cast<char>((px >> 8) & 0xFF));
      raw.push_back(static_cast<char>(px & 0xFF));
    }
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  z.resize(zlen);
  std::string ihdr;
  for (int v : {size, size}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  }
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) + png_chunk("IEND", "");
}

}  // namespace standin
