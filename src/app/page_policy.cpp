#include "app/page_policy.h"

namespace rookbook {

std::string content_security_policy(const Settings& s) {
  std::string img = "img-src 'self' " + s.ddragon_url;
  if (!s.mirror_url.empty()) img += " " + s.mirror_url;
  // Fonts and styles come from the page itself; fetches may go to any web origin.
  return "default-src 'self'; " + img + "; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src " +
         s.ddragon_url + " https: http:";
}

}  // namespace rookbook
