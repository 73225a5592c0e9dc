#pragma once

#include "core/EngineApi.h"

struct ssl_ctx_st;

namespace GAME {

// The process's TLS client settings, shared by every secure connection: TLS 1.2 or later at
// security level 2 with the library's default ciphers, no renegotiation, and the peer's
// certificate chain checked against the CA file of the online settings (the system's store when
// the setting is empty). Made on first use and again when the setting names another file. Any
// thread.
class GAME_API TlsClientContext {
public:
    // The context for the current settings (the caller takes its own reference with
    // SSL_new); null when it cannot be made, e.g. when the CA file does not load.
    static ssl_ctx_st* Get();
    // Frees the context (tests, shut-down).
    static void Reset();
};

} // namespace GAME
