#pragma once
// Members' access tokens: made from the system's random source, kept only
// as their SHA-256 hashes, and compared in constant time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rookbook::server {

using TokenHash = std::array<unsigned char, 32>;

// 64 lowercase hexadecimal digits from 32 random bytes, as the app expects
// its token; nothing when the random source fails.
std::optional<std::string> new_token();

TokenHash hash_token(std::string_view token);

// The token of an "Authorization" header's value: "Bearer TOKEN", the
// scheme in any letter case; nothing for any other form.
std::optional<std::string_view> bearer_token(std::string_view header);

struct MemberHash {
  std::int64_t member_id;
  TokenHash hash;
};

// The member whose hash is `hash`: every stored hash is compared in full,
// whichever matches, so the time taken says nothing of which one did.
std::optional<std::int64_t> find_member(const std::vector<MemberHash>& members, const TokenHash& hash);

}  // namespace rookbook::server
