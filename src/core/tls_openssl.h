#pragma once
// A TlsTrust on an OpenSSL context, for the backends built on OpenSSL.

#include <openssl/ssl.h>

#include <string_view>

#include "core/tls_trust.h"

namespace rookbook {

// The chain rules of `trust` (dates, digest) on `ctx`, whose store holds its
// authorities already: for libcurl, which loads the authorities itself.
void apply_chain_rules(SSL_CTX* ctx, const TlsTrust& trust);

// All of `trust` on `ctx`, which then checks `host` if asked: its
// authorities, its chain rules, its host check. False when the pinned text
// holds no certificate or the system's store cannot be loaded.
bool apply_tls_trust(SSL_CTX* ctx, const TlsTrust& trust, std::string_view host);

}  // namespace rookbook
