#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"

#include <cstddef>
#include <memory>

struct ssl_st;
struct bio_st;

namespace GAME {

class HttpBuffer;

// The encryption engine of one secure HTTP connection: a TLS client over two memory buffers, so
// that the connection keeps its own socket and its own states. Its four operations are the
// connection's: Start after the TCP connection is made, Encrypt before data is sent, Decrypt
// after data is received, and the destructor when the connection is freed. Records the engine
// makes (handshake messages, alerts, application data) are appended to the connection's send
// buffer. The server's certificate chain and its host name are checked (the name also goes out
// as SNI); any failure, an alert, or a bad record fails the session, and nothing is sent before
// the handshake has ended. One thread at a time.
class GAME_API TlsSession : public PlatformAllocated {
public:
    enum Result { kOk = 1, kFailed = 3 };

    // Makes the session for a server name (a host name, or a dotted IPv4 address checked
    // against the certificate's addresses) and queues its first handshake message. Null when
    // the TLS settings cannot be made or memory runs out.
    static std::unique_ptr<TlsSession> Start(const char* host, HttpBuffer& send);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Takes bytes received from the server (all of them: an incomplete record waits inside for
    // the rest), moves the handshake on, and writes at most `outCapacity` bytes of application
    // data to `out` (`outLength`); what does not fit stays inside for the next call, which may
    // pass no input. Replies to the server go to `send`.
    Result Decrypt(const char* in, std::size_t inLength, char* out, std::size_t outCapacity, std::size_t& outLength,
                   HttpBuffer& send);
    // Encrypts application data into `send`; refused before the handshake has ended.
    Result Encrypt(const char* data, std::size_t length, HttpBuffer& send);

    bool IsEstablished() const { return established_; }
    // The server ended the session in order (its close_notify alert).
    bool IsClosed() const { return closed_; }
    // Whether a Decrypt without input could give data: plaintext or received bytes wait inside.
    bool HasPending() const;

private:
    TlsSession() = default;
    // Moves what the engine wrote into `send`.
    bool Drain(HttpBuffer& send);

    ssl_st* ssl_ = nullptr;
    bio_st* received_ = nullptr; // owned by ssl_
    bio_st* outgoing_ = nullptr; // owned by ssl_
    bool established_ = false;
    bool closed_ = false;
};

} // namespace GAME
