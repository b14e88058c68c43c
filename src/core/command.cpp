#include "core/command.h"

#include <stdexcept>

namespace rookbook {

const Args::Value* Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return &v;
  }
  return nullptr;
}

template <typename T>
const T& Args::required(std::string_view key) const {
  const Value* v = find(key);
  const T* typed = v != nullptr ? std::get_if<T>(v) : nullptr;
  if (typed == nullptr) throw std::logic_error("the argument \"" + std::string(key) + "\" was not decoded");
  return *typed;
}

std::optional<std::int32_t> Args::int32(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr) return std::nullopt;
  const auto* n = std::get_if<std::int32_t>(v);
  if (n == nullptr) throw std::logic_error("the argument \"" + std::string(key) + "\" is not a 32-bit number");
  return *n;
}

std::int64_t Args::int64(std::string_view key) const { return required<std::int64_t>(key); }

const nlohmann::json& Args::json(std::string_view key) const { return required<nlohmann::json>(key); }

}  // namespace rookbook
