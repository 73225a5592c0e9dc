#pragma once

#include "online/SocketHandle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ssl_ctx_st;

namespace GAME::Tools {

// The project's HTTP and HTTPS server on 127.0.0.1 (TCP, a free port by default): it reads each
// connection's request up to its blank line (CRLF or bare LF line ends) and answers a GET with
// what the handler returns, a HEAD with the same head and no body, and any other method with
// 405; the answer is written as scripted: all at once, or in pieces at intervals, then closed or
// left open. A connection that neither sends nor takes anything for the idle time is closed
// (unless a script keeps it open or the server is silent on purpose). With TLS it
// speaks TLS over libssl with the certificate and key files given (optionally capped to an old
// protocol version). Hostile modes stay silent, or answer whatever arrives without waiting for a
// request (an alert to a ClientHello, plain text to a TLS client). Polled; the request log may be
// read from another thread.
class HttpServer {
public:
    struct Request {
        std::string raw;    // every byte received before the answer
        std::string method; // the request line's first word
        std::string target; // the request line's path and query
        std::string serverName; // SNI of a TLS client, empty without
    };

    // The answer to one connection.
    struct Reply {
        std::string bytes;
        std::size_t pieceBytes = 0;   // bytes a write; 0: as many as the socket takes
        std::uint32_t intervalMs = 0; // between writes, on the tick count
        bool closeAfter = true;       // false: the connection stays open, silent, once sent
        bool notifyClose = true;      // TLS: close_notify before the close (false: a bare TCP close)

        // A complete reply with a Content-Length.
        static Reply Status(int status, const std::string& body = std::string(), const std::string& headers = std::string());
        static Reply Redirect(int status, const std::string& location);
    };
    using Handler = std::function<Reply(const Request&)>;

    enum class Mode {
        Serve,
        Silent,    // accepts, reads, never answers (nor does the TLS handshake)
        AnswerAny, // answers as soon as any byte arrives, without TLS, with the handler's reply
    };

    struct Settings {
        int port = 0;
        Mode mode = Mode::Serve;
        bool tls = false;
        std::string certificateFile;
        std::string keyFile;
        int maxTlsVersion = 0; // an OpenSSL version constant; 0: the library's newest
        int idleTimeoutMs = 10000; // on the machine's steady clock
    };

    explicit HttpServer(Settings settings);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool IsOpen() const { return listener_.IsValid() && (!settings_.tls || context_ != nullptr); }
    int Port() const { return listener_.GetLocalPort(); }
    void SetHandler(Handler handler);

    // Accepts, reads, answers and writes what is due.
    void Poll();
    // Waits at most `milliseconds` for something to do (a thread that serves).
    void Wait(int milliseconds) const;

    std::vector<Request> Requests() const;
    int ConnectionCount() const;
    int OpenConnections() const;

private:
    struct Connection;

    void Accept();
    // False when the connection is done with.
    bool Serve(Connection& connection);
    bool IsIdle(const Connection& connection) const;
    // The answer to a whole request.
    Reply Answer(const Request& request);
    bool Read(Connection& connection);
    bool Write(Connection& connection);

    Settings settings_;
    SocketHandle listener_;
    ssl_ctx_st* context_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
    mutable std::mutex mutex_; // the handler and the log
    Handler handler_;
    std::vector<Request> requests_;
    int accepted_ = 0;
};

} // namespace GAME::Tools
