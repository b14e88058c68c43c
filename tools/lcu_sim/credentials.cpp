/*
 * Makes a password at construction, builds the header value it implies, and compares later headers
 * with that whole string. Only the log changes afterwards, so only its writing takes the lock.
 */
#include "lcu_sim/credentials.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>

namespace standin {
namespace {

std::string random_password() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[22];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  // 256 is a multiple of 64, so the remainder favours no character; byte 200 gives index 8, 'I'.
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % 64]);
  return out;
}

std::string base64(const std::string& in) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes: 27 input bytes need 37, and resize
  // leaves 36.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// expected_ is built from password_, which must stay declared before it.
Credentials::Credentials(std::filesystem::path auth_log)
    : password_(random_password()), expected_("Basic " + base64("riot:" + password_)), auth_log_(std::move(auth_log)) {}

bool Credentials::check(const std::string& authorization) {
  if (!auth_log_.empty() && !authorization.empty()) {
    std::lock_guard lock(log_mutex_);
    std::ofstream(auth_log_, std::ios::app) << authorization << "\n";
  }
  return authorization == expected_;
}

}  // namespace standin
