#pragma once
// A TlsTrust on WinHTTP, for the backends built on it (HTTP and the event
// stream). WinHTTP checks the system's trust itself; under pinned roots its
// own checks are turned off and the program checks the chain it was shown.
// WinHTTP may send a request's headers as soon as its handshake ends, before
// the program sees the certificate: a link with pinned roots therefore shows
// its certificate on a request without credentials first, and a request
// with credentials goes out only once that certificate was accepted.

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <string_view>

#include "core/tls_trust.h"

namespace rookbook {

// WinHTTP's own checks on `request` for `trust`: all of them under the
// system's trust; none under pinned roots (verify_server_certificate does
// them). False when WinHTTP refuses the option.
bool apply_tls_trust(HINTERNET request, const TlsTrust& trust);

// Checks the certificate the connection of `request` presented (after its
// WinHttpSendRequest) against pinned roots of `trust`, with its host, date
// and digest rules; `host` is the name connected to. Empty when accepted,
// otherwise why not, in the words libcurl uses for the same fault
// ("SSL certificate problem: ..."). Under the system's trust, WinHTTP has
// checked already and this accepts.
std::string verify_server_certificate(HINTERNET request, const TlsTrust& trust, std::wstring_view host);

// WinHTTP's (or the system's) words for an error code.
std::string winhttp_error_text(unsigned long code);

}  // namespace rookbook
