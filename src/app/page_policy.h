#pragma once
// What the page may load and reach, as the window serves it.

#include <string>

#include "core/settings.h"

namespace rookbook {

// The page's content security policy; its origins follow the settings.
std::string content_security_policy(const Settings& settings);

}  // namespace rookbook
