#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace rookbook {
namespace {

TEST(F64, ShortestRoundTripAlwaysWithFractionOrExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {-5.0, "-5.0"},
      {30.8, "30.8"},
      {0.1, "0.1"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      // At and above 2^53 the shortest digits, not every exact digit.
      {9007199254740992.0, "9007199254740992.0"},
      {9007199254740994.0, "9007199254740994.0"},
      {9223372036854775807.0, "9.223372036854776e18"},
      {153722867280912928.0, "1.5372286728091293e17"},
      // At and below 1e-7.
      {1e-5, "0.00001"},
      {1.5e-6, "1.5e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-8, "-2.5e-8"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::lowest(), "-1.7976931348623157e308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_f64(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
    if (std::isfinite(c.value)) {
      const double back = nlohmann::json::parse(out).get<double>();
      EXPECT_EQ(back, c.value) << out;
      EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << out;
    }
  }
}

TEST(Strings, ReadBackIdenticalWhateverTheyHold) {
  const std::string texts[] = {
      "plain", "with \"quotes\"", "back\\slash", std::string("nul\0inside", 10), "tab\tline\nret\r\x01\x1f\x7f",
      "Kişi Ñandú 名前 😀", "",
  };
  for (const std::string& t : texts) {
    std::string out;
    append_json_string(out, t);
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), t) << out;
  }
  // Invalid UTF-8 cannot appear in parsed documents, but the writer stays valid JSON anyway.
  std::string out;
  append_json_string(out, "a\xff" "b\xc3");
  EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace rookbook
