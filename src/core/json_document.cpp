#include "core/json_document.h"

#include <string>
#include <utility>
#include <vector>

namespace rookbook {
namespace {

using Json = nlohmann::json;

// Builds the tree from nlohmann::json's public SAX events, as its own tree
// builder does, with a count of open containers: at the limit it stops the
// parse before the next level is made. Final, so the parser's calls to it are
// direct rather than virtual.
class BoundedTreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedTreeBuilder(Json& root) : root_(root) {}

  bool null() override { return added(nullptr); }
  bool boolean(bool v) override { return added(v); }
  bool number_integer(number_integer_t v) override { return added(v); }
  bool number_unsigned(number_unsigned_t v) override { return added(v); }
  bool number_float(number_float_t v, const string_t&) override { return added(v); }
  bool string(string_t& v) override { return added(v); }
  bool binary(binary_t& v) override { return added(std::move(v)); }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    open_.push_back(add(Json::value_t::object));
    return true;
  }
  // The member's place, null until its value comes; of two members with one
  // name the last one's value stays.
  bool key(string_t& name) override {
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    open_.push_back(add(Json::value_t::array));
    return true;
  }
  bool end_array() override { return leave(); }

  bool parse_error(std::size_t, const std::string&, const Json::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // The new value's place: the root, the next element of the open array, or
  // the member whose key came last.
  template <typename Value>
  Json* add(Value&& v) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(v));
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.emplace_back(std::forward<Value>(v));
      return &container.back();
    }
    *member_ = Json(std::forward<Value>(v));
    return member_;
  }

  template <typename Value>
  bool added(Value&& v) {
    add(std::forward<Value>(v));
    return true;
  }

  bool enter() {
    if (open_.size() < static_cast<std::size_t>(kMaxDocumentDepth)) return true;
    error_ = "the document nests deeper than " + std::to_string(kMaxDocumentDepth) + " levels";
    return false;
  }
  bool leave() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;  // the containers not yet closed, innermost last
  Json* member_ = nullptr;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_document(std::string_view text) {
  nlohmann::json result;
  BoundedTreeBuilder parser(result);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &parser);
  if (!ok) {
    return Result<nlohmann::json>::failure(
        ErrorKind::kParse, parser.error().empty() ? std::string("the document could not be parsed") : parser.error());
  }
  return Result<nlohmann::json>::success(std::move(result));
}

}  // namespace rookbook
