// parse_lockfile on any text, and the values derived from what it accepts.
#include <cstdint>
#include <string_view>

#include "lcu/lockfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = rookbook::parse_lockfile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (info) {
    (void)rookbook::base_url(*info);
    (void)rookbook::authorization(*info);
  }
  return 0;
}
