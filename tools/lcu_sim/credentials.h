#pragma once
// The stand-in client's credentials: user "riot" and a password made at
// start, as the real client's lockfile gives them, checked on every request
// and every stream.

#include <filesystem>
#include <mutex>
#include <string>

namespace standin {

class Credentials {
 public:
  // `auth_log`, when given, receives every Authorization header checked, a line each.
  explicit Credentials(std::filesystem::path auth_log);

  const std::string& password() const { return password_; }
  // Whether `authorization`, an Authorization header's value, is the client's own.
  bool check(const std::string& authorization);

 private:
  std::string password_;
  std::string expected_;  // "Basic " and the base64 of "riot:PASSWORD"
  std::filesystem::path auth_log_;
  std::mutex log_mutex_;
};

}  // namespace standin
