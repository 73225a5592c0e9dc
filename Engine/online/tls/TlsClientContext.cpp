/*
 * Keeps one OpenSSL client context, shared behind a mutex and built from the CA file setting. Get
 * builds it when none exists or the setting has changed since the last build; Reset frees it, so
 * the next Get builds it again.
 */
#include "online/tls/TlsClientContext.h"

#include "online/OnlineConfig.h"

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>

namespace GAME {

namespace {

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

struct SharedContext {
    std::mutex mutex;
    std::unique_ptr<SSL_CTX, ContextDeleter> context;
    std::string caFile;
};

SharedContext& Shared()
{
    static SharedContext shared;
    return shared;
}

std::unique_ptr<SSL_CTX, ContextDeleter> MakeContext(const std::string& caFile)
{
    std::unique_ptr<SSL_CTX, ContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    // Any failed step returns null, and the unique_ptr frees the partly set-up context.
    if (context == nullptr)
        return nullptr;
    SSL_CTX* const ctx = context.get();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
        return nullptr;
    SSL_CTX_set_security_level(ctx, 2);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // With no verify callback, a chain that fails verification ends the handshake with an error.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                      : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
    if (loaded != 1)
        return nullptr;
    return context;
}

} // namespace

ssl_ctx_st* TlsClientContext::Get()
{
    SharedContext& shared = Shared();
    const std::string& caFile = GetOnlineConfig().caFile;
    std::lock_guard<std::mutex> lock(shared.mutex);
    // A failed build stores a null context, so the next call tries again; a changed file drops
    // this holder's reference to the old context here.
    if (shared.context == nullptr || shared.caFile != caFile) {
        shared.context = MakeContext(caFile);
        shared.caFile = caFile;
    }
    return shared.context.get();
}

void TlsClientContext::Reset()
{
    SharedContext& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.context.reset();
    shared.caFile.clear();
}

} // namespace GAME
