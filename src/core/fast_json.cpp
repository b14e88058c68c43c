#include "core/fast_json.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/json_document.h"

namespace rookbook {
namespace {

// The documents are bounded by the HTTP session's body limit; this only keeps
// simdjson's own default (4 GB) from ever being the bound.
constexpr std::size_t kMaxFastDocument = std::size_t{64} << 20;

// Two: the window's parallel calls read one large document at a time each,
// and at most two of them read the League Client's.
class WorkspacePool {
 public:
  static constexpr std::size_t kMaxIdle = 2;

  FastWorkspace* take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return nullptr;
    FastWorkspace* w = idle_.back().release();
    idle_.pop_back();
    return w;
  }
  void give(FastWorkspace* workspace) {
    std::unique_ptr<FastWorkspace> owned(workspace);
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(owned));
  }
  void clear() {
    std::vector<std::unique_ptr<FastWorkspace>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FastWorkspace>> idle_;
};

// Never destroyed: a call may still be giving its workspace back while the program exits.
WorkspacePool& workspace_pool() {
  static WorkspacePool* pool = new WorkspacePool;
  return *pool;
}

}  // namespace

void ReturnFastWorkspace::operator()(FastWorkspace* workspace) const { workspace_pool().give(workspace); }

FastWorkspaceLease take_fast_workspace() {
  FastWorkspace* kept = workspace_pool().take();
  return FastWorkspaceLease(kept != nullptr ? kept : new FastWorkspace);
}

void drop_idle_fast_workspaces() { workspace_pool().clear(); }

std::optional<std::string> checked_compact_json(std::string_view text) {
  auto workspace = take_fast_workspace();
  FastParser& parser = workspace->parser;
  if (!parser.ready_) return std::nullopt;
  JsonElement root;
  if (parser.parser_.parse_into_document(workspace->documents[0].document_, text.data(), text.size()).get(root) !=
      simdjson::SUCCESS) {
    return std::nullopt;
  }
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (simdjson::minify(text.data(), text.size(), out.data(), length) != simdjson::SUCCESS) return std::nullopt;
  out.resize(length);
  return out;
}

JsonElement FastDocument::root() const { return document_.root(); }

FastParser::FastParser() : parser_(kMaxFastDocument) {
  // simdjson refuses at this bound everything nlohmann::json refuses for its
  // depth (and an object of exactly the bound, which parse then takes the slow way).
  // Later documents grow the capacity and keep the bound.
  ready_ = parser_.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxDocumentDepth) == simdjson::SUCCESS;
}

Result<FastDocument> FastParser::parse(std::string_view text) {
  FastDocument doc;
  auto root = parse_into(text, doc);
  if (!root.ok()) return Result<FastDocument>::failure(root.error_info());
  return Result<FastDocument>::success(std::move(doc));
}

Result<JsonElement> FastParser::parse_into(const std::string& text, FastDocument& into) {
  JsonElement root;
  // simdjson's own overload: in place when the capacity has the padding.
  if (ready_ && parser_.parse_into_document(into.document_, text).get(root) == simdjson::SUCCESS) {
    return Result<JsonElement>::success(root);
  }
  return parse_slowly(text, into);
}

Result<JsonElement> FastParser::parse_into(std::string_view text, FastDocument& into) {
  JsonElement root;
  if (ready_ && parser_.parse_into_document(into.document_, text.data(), text.size()).get(root) == simdjson::SUCCESS) {
    return Result<JsonElement>::success(root);
  }
  return parse_slowly(text, into);
}

Result<JsonElement> FastParser::parse_slowly(std::string_view text, FastDocument& into) {
  using R = Result<JsonElement>;
  JsonElement root;
  // What simdjson refuses, nlohmann::json decides: a syntax error in its own
  // words, or a number simdjson does not hold, read as nlohmann::json reads it.
  auto tree = parse_document(text);
  if (!tree.ok()) return R::failure(tree.error_info());
  const std::string normal = tree.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // simdjson counts an object holding a value one level deeper than
  // nlohmann::json does: this document is within nlohmann::json's bound, so
  // it is read with one level to spare, and the bound is set back after.
  const bool read = ready_ && parser_.allocate(parser_.capacity(), kMaxDocumentDepth + 1) == simdjson::SUCCESS &&
                    parser_.parse_into_document(into.document_, normal.data(), normal.size()).get(root) ==
                        simdjson::SUCCESS;
  ready_ = parser_.allocate(parser_.capacity(), kMaxDocumentDepth) == simdjson::SUCCESS;
  if (!read) return R::failure(ErrorKind::kParse, "the document could not be parsed");
  return R::success(root);
}

std::optional<JsonElement> json_member(JsonElement object, std::string_view key) {
  return reading::member<FastReading>(object, key);
}

std::optional<std::string_view> json_text(JsonElement object, std::string_view key) {
  return reading::text<FastReading>(object, key);
}

std::int64_t json_int(JsonElement object, std::string_view key, std::int64_t fallback) {
  return reading::integer<FastReading>(object, key, fallback);
}

std::int32_t stat32(JsonElement object, std::string_view key) { return reading::stat32<FastReading>(object, key); }

JsonElement json_null() {
  static const FastDocument null_document = [] {
    FastParser parser;
    return std::move(parser.parse("null")).value();
  }();
  return null_document.root();
}

std::optional<simdjson::dom::array> json_array(JsonElement v) { return FastReading::array(v); }

std::optional<std::string_view> json_text(std::optional<JsonElement> member) {
  return reading::text<FastReading>(member);
}

std::int64_t json_int(std::optional<JsonElement> member, std::int64_t fallback) {
  return reading::integer<FastReading>(member, fallback);
}

}  // namespace rookbook
