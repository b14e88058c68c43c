#pragma once
// The libcurl backend's handle of a session, for this backend's own tests and
// benchmarks; nullptr when libcurl could not make one.

#include <curl/curl.h>

#include "core/http.h"

namespace rookbook {

CURL* curl_handle(HttpSession& session);

}  // namespace rookbook
