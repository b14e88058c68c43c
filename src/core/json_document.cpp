#include "core/json_document.h"

#include <string>

namespace rookbook {
namespace {

// nlohmann::json's own tree builder with a count of open containers; at the
// limit it stops the parse before the next level is made.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

 public:
  explicit BoundedDomParser(nlohmann::json& result) : Base(result, false) {}

  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxDocumentDepth) return true;
    error_ = "the document nests deeper than " + std::to_string(kMaxDocumentDepth) + " levels";
    return false;
  }

  int depth_ = 0;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_document(std::string_view text) {
  nlohmann::json result;
  BoundedDomParser parser(result);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &parser);
  if (!ok) {
    return Result<nlohmann::json>::failure(
        ErrorKind::kParse, parser.error().empty() ? std::string("the document could not be parsed") : parser.error());
  }
  return Result<nlohmann::json>::success(std::move(result));
}

}  // namespace rookbook
