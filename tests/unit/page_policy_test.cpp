/*
 * Compares the complete policy string, so directive order and separators count as much as the
 * sources.
 */
#include "app/page_policy.h"

#include <gtest/gtest.h>

namespace rookbook {
namespace {

TEST(ContentSecurityPolicy, FiveDirectivesFollowingTheOrigins) {
  Settings s;
  s.ddragon_url = "http://127.0.0.1:4001";
  s.mirror_url = "https://raw.communitydragon.org";
  // Both origins may supply images, but only ddragon_url is named in connect-src.
  EXPECT_EQ(content_security_policy(s),
            "default-src 'self'; img-src 'self' http://127.0.0.1:4001 https://raw.communitydragon.org; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src http://127.0.0.1:4001 https: http:");
}

}  // namespace
}  // namespace rookbook
