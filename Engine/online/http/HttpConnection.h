#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"
#include "online/SocketHandle.h"
#include "online/http/HttpBuffer.h"
#include "online/http/HttpResponseParser.h"
#include "online/http/HttpTypes.h"
#include "online/http/HttpUrl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class TlsSession;

// Called as each state begins (no data) and for each piece of the body.
using HttpProgressCallback = void (*)(int requestId, int state, const char* data, std::int64_t length,
                                      std::int64_t received, std::int64_t total, void* param);
// Called once when the request ends; `buffer` is the body of a request into memory (else null),
// NUL-terminated. True lets the client free it; false hands it to the caller, who frees it with
// PlatformFree.
using HttpCompletedCallback = bool (*)(int requestId, int result, char* buffer, std::int64_t length, void* param);

// One request of the HTTP client, polled step by step from the client's table: host look-up,
// non-blocking connect, the TLS handshake for https, the request, then the reply's status line,
// headers (redirects followed, at most 11 in a row) and body, to memory or to the progress
// callback. Every wait has a deadline from the online settings. A request that began secure
// never continues over plain HTTP. Callbacks may abort their own request or others: an abort
// during the request's own step is carried out when the step ends. Runs on the thread that
// polls, under the client's lock.
class GAME_API HttpConnection final : public PlatformAllocated, private HttpResponseParser::BodySink {
public:
    enum Kind { kMemory = 0, kStream = 2 };
    enum EncryptionKind { kNoEncryption = 0, kTls = 1 };

    struct Request {
        Kind kind = kMemory;
        const char* url = nullptr;
        const char* headers = nullptr;
        bool blocking = false;
        HttpProgressCallback progress = nullptr;
        HttpCompletedCallback completed = nullptr;
        void* param = nullptr;
    };

    static constexpr std::size_t kMaxMemoryBody = 1024 * 1024;

    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Takes a request under the id; false, leaving the record free, when a copy or a buffer
    // cannot be made.
    bool Begin(int id, const Request& request);
    // Runs the current state once; when the request ends, reports it and frees the record.
    // Nothing while a step of this record is running already.
    void Step();
    // Waits at most `milliseconds` for the socket to be ready (blocking requests).
    void WaitForActivity(int milliseconds) const;
    // Frees the record without the completed callback, at once or, during the record's own
    // step, when the step ends.
    void Abort();

    // The encryption of a request before its engine starts: refused (false) once it has started
    // or when it would turn encryption off for an https address.
    bool SetEncryption(int kind);

    // The request's bytes: "GET", the path, the Host (with the port unless it is 80), a
    // User-Agent unless the extra headers name one, "Connection: close", "Expect: 100-continue",
    // the extra headers as given, the blank line. No body.
    static std::string RequestText(const HttpUrl& target, const char* extraHeaders);

    bool InUse() const { return inUse_; }
    bool IsStepping() const { return stepping_; }
    int Id() const { return id_; }
    int State() const { return state_; }
    HttpBodyFraming Framing() const { return parser_.Framing(); }
    int LastSocketError() const { return socketError_; }

private:
    // kCut: a secure connection closed without the server's close_notify, which may be an
    // attacker's cut rather than the end of the reply.
    enum ReceiveStatus : long { kNothing = 0, kClosed = -1, kFailed = -2, kCut = -3 };

    void Run();
    bool CheckDeadlines(std::uint32_t now);
    void LookUpHost();
    void Connect();
    void Handshake();
    void SendRequest();
    void WaitForReply();
    void ReceiveHead();
    void ReceiveBody();
    bool HeadDone();
    // Moves to the state and tells the progress callback; false when the callback aborted.
    bool EnterState(int state);
    bool Announce();
    void Finish(int result);
    void FailSocket(int result, int socketError);
    void FollowRedirect();
    void Complete();
    void Release();

    // Sends what waits; false on a failure (recorded, with `failResult` as the result).
    bool Flush(int failResult);
    // Plain bytes of the reply: a count, kNothing, kClosed, kCut or kFailed (result set).
    long Receive(char* out, std::size_t capacity);
    bool Deliver(const char* data, std::size_t length) override;

    bool inUse_ = false;
    bool stepping_ = false;
    bool aborted_ = false;
    bool done_ = false;
    bool announced_ = false;
    int id_ = -1;
    Request request_;
    std::string url_;
    std::string headers_;
    bool hasHeaders_ = false;
    int state_ = HTTP_STATE_HOST_LOOKUP;
    int result_ = HTTP_OK;
    HttpUrl target_;
    std::uint32_t address_ = 0;
    SocketHandle socket_;
    int socketError_ = 0;
    int encryption_ = kNoEncryption;
    bool secureOnly_ = false;
    std::unique_ptr<TlsSession> tls_;
    bool requestBuilt_ = false;
    HttpBuffer send_;
    HttpBuffer pending_; // body bytes that came with the head
    HttpBuffer memory_;
    HttpResponseParser parser_;
    std::string redirect_;
    bool hasRedirect_ = false;
    int redirectCount_ = 0;
    // Deadlines on the tick count.
    std::uint32_t connectStart_ = 0;
    std::uint32_t lastActivity_ = 0;
    std::uint32_t requestSent_ = 0;
    std::uint32_t begun_ = 0;
};

} // namespace GAME
