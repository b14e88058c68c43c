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
      {0.0, "0.0"},      {5.0, "5.0"},         {-5.0, "-5.0"},  {30.8, "30.8"},   {0.1, "0.1"},
      {1e20, "1e+20"},   {-0.0, "-0.0"},       {123456789.0, "123456789.0"},      {1.5e-7, "1.5e-07"},
      {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_f64(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
    if (std::isfinite(c.value)) EXPECT_EQ(nlohmann::json::parse(out).get<double>(), c.value);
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
