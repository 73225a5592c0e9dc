/*
 * Runs a TLS client over two OpenSSL memory BIOs, so the caller keeps all socket I/O. Received
 * ciphertext is written into the input BIO, and after each operation Drain copies whatever OpenSSL
 * produced in the output BIO into the caller's HttpBuffer. Start sets up name or address
 * verification and queues the ClientHello. Decrypt feeds bytes, moves the handshake on until it
 * completes and then reads plaintext. Encrypt works only once established_ is set. After
 * SSL_set_bio the SSL object owns both BIOs, so the destructor frees only ssl_.
 */
#include "online/tls/TlsSession.h"

#include "online/http/HttpBuffer.h"
#include "online/tls/TlsClientContext.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <new>

namespace GAME {

namespace {

// True only when inet_pton accepts the text as a dotted IPv4 address; anything else, IPv6 text
// included, takes the host-name path in Start.
bool IsIPv4Literal(const char* host)
{
    in_addr address{};
    return inet_pton(AF_INET, host, &address) == 1;
}

} // namespace

std::unique_ptr<TlsSession> TlsSession::Start(const char* host, HttpBuffer& send)
{
    if (host == nullptr || *host == '\0')
        return nullptr;
    SSL_CTX* const context = TlsClientContext::Get();
    if (context == nullptr)
        return nullptr;
    std::unique_ptr<TlsSession> session(new (std::nothrow) TlsSession);
    if (session == nullptr)
        return nullptr;
    // Empties this thread's OpenSSL error queue so that SSL_get_error below judges only what this
    // session's calls leave there.
    ERR_clear_error();
    session->ssl_ = SSL_new(context);
    BIO* const received = BIO_new(BIO_s_mem());
    BIO* const outgoing = BIO_new(BIO_s_mem());
    // The BIOs are not yet attached to ssl_, so they are freed here; an ssl_ that was made is
    // freed by the destructor when the session goes out of scope.
    if (session->ssl_ == nullptr || received == nullptr || outgoing == nullptr) {
        BIO_free(received);
        BIO_free(outgoing);
        return nullptr;
    }
    // An empty input buffer means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(received, -1);
    // From here ssl_ owns both BIOs; the raw pointers are kept only to write received bytes in and
    // read outgoing bytes out.
    SSL_set_bio(session->ssl_, received, outgoing);
    session->received_ = received;
    session->outgoing_ = outgoing;

    SSL* const ssl = session->ssl_;
    if (IsIPv4Literal(host)) {
        // An address is checked against the certificate's addresses; SNI carries names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) != 1)
            return nullptr;
    } else {
        // Without partial wildcards a certificate pattern such as "w*.example.com" does not match;
        // a wildcard standing for a whole label still can.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SNI and the name to verify come from the same host; if either cannot be set, Start
        // fails.
        if (SSL_set_tlsext_host_name(ssl, host) != 1 || SSL_set1_host(ssl, host) != 1)
            return nullptr;
    }
    SSL_set_connect_state(ssl);
    // Nothing has been received yet, so the first step can only write the ClientHello into the
    // output BIO and ask to read; WANT_READ is the expected outcome.
    const int started = SSL_do_handshake(ssl);
    if (started != 1 && SSL_get_error(ssl, started) != SSL_ERROR_WANT_READ)
        return nullptr;
    // The ClientHello must reach send, and be transmitted by the caller, before any server bytes
    // can arrive for Decrypt.
    if (!session->Drain(send))
        return nullptr;
    return session;
}

TlsSession::~TlsSession()
{
    SSL_free(ssl_);
}

bool TlsSession::Drain(HttpBuffer& send)
{
    char block[4096];
    for (;;) {
        // Empties the output BIO in blocks of up to 4096 bytes; a read of 0 or less means nothing
        // is left, which counts as success.
        const int got = BIO_read(outgoing_, block, sizeof block);
        if (got <= 0)
            return true;
        if (!send.Append(block, static_cast<std::size_t>(got)))
            return false;
    }
}

bool TlsSession::HasPending() const
{
    // After close_notify nothing more is read, so a closed session reports nothing pending even if
    // bytes remain.
    return !closed_ && (SSL_pending(ssl_) > 0 || BIO_ctrl_pending(received_) > 0);
}

TlsSession::Result TlsSession::Decrypt(const char* in, std::size_t inLength, char* out, std::size_t outCapacity,
                                       std::size_t& outLength, HttpBuffer& send)
{
    outLength = 0;
    ERR_clear_error();
    while (inLength > 0) {
        // BIO_write takes an int length, so input longer than INT_MAX goes in in INT_MAX pieces; a
        // short write fails the call.
        const int piece = inLength > INT_MAX ? INT_MAX : static_cast<int>(inLength);
        if (BIO_write(received_, in, piece) != piece)
            return kFailed;
        in += piece;
        inLength -= static_cast<std::size_t>(piece);
    }
    // Each call runs the handshake as far as the buffered bytes allow; WANT_READ or WANT_WRITE
    // only means more server bytes are needed, and a later Decrypt continues it.
    if (!established_) {
        const int done = SSL_do_handshake(ssl_);
        if (done == 1) {
            established_ = true;
        } else {
            const int error = SSL_get_error(ssl_, done);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                Drain(send); // the alert that tells the server why
                return kFailed;
            }
        }
    }
    // Runs in the same call that finishes the handshake, so application data that arrived with the
    // last handshake bytes is read at once. It stops when out is full, when the input is used up
    // (WANT_READ) or after close_notify (ZERO_RETURN sets closed_); any other error fails the
    // call.
    while (established_ && !closed_ && outLength < outCapacity) {
        const std::size_t room = outCapacity - outLength;
        const int got = SSL_read(ssl_, out + outLength, room > INT_MAX ? INT_MAX : static_cast<int>(room));
        if (got > 0) {
            outLength += static_cast<std::size_t>(got);
            continue;
        }
        const int error = SSL_get_error(ssl_, got);
        if (error == SSL_ERROR_WANT_READ)
            break;
        if (error != SSL_ERROR_ZERO_RETURN)
            return kFailed;
        closed_ = true;
    }
    // Drains on the success path too, since processing input can leave records for the server in
    // the output BIO.
    return Drain(send) ? kOk : kFailed;
}

TlsSession::Result TlsSession::Encrypt(const char* data, std::size_t length, HttpBuffer& send)
{
    if (!established_ || closed_)
        return kFailed;
    ERR_clear_error();
    while (length > 0) {
        const int piece = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        // The loop moves forward only by the count SSL_write reports, and a result of 0 or less
        // fails the whole call.
        const int written = SSL_write(ssl_, data, piece);
        if (written <= 0)
            return kFailed;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return Drain(send) ? kOk : kFailed;
}

} // namespace GAME
