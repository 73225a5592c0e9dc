/*
 * Runs a single-threaded HTTP or HTTPS server on loopback for tests. Poll accepts waiting
 * connections and drops idle ones. It reads each connection until a whole head has arrived,
 * records the request, gets a reply from the handler and writes it, possibly in paced pieces, then
 * half-closes if the reply asks for it. Wait blocks until a socket needs attention. The mutex
 * guards the recorded requests, the handler, the accepted count and changes to the connection
 * list, which the accessors read.
 */
#include "OnlineServers/HttpServer.h"

#include "online/PlatformTime.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace GAME::Tools {

namespace {

// Read drops a connection whose buffered request would grow past this size.
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

bool WouldBlock()
{
    // EINTR is treated like a would-block result: try again on a later poll.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the client has gone; the
// server lives in other programs (tests among them), so for the span of a poll the signal is
// blocked on this thread and one it raised is taken back before the mask is restored.
class SigPipeBlock {
public:
    // Records whether SIGPIPE was already pending before blocking it, so that the destructor
    // consumes only a signal raised inside this scope.
    SigPipeBlock()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigPipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!alreadyPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            // A zero timeout takes the pending SIGPIPE at once; left pending, it would be
            // delivered as soon as the mask is restored.
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool alreadyPending_ = false;
};

// Any code not listed gets the generic phrase "Status".
const char* ReasonText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The method is the text up to the first space or line end; an empty request gives an empty
// method.
std::string MethodOf(const std::string& request)
{
    return request.substr(0, request.find_first_of(" \r\n"));
}

// "GET /a HTTP/1.1" gives "/a"; with no space there is no target, and a target with nothing after
// it runs to the end of the bytes.
std::string TargetOf(const std::string& request)
{
    const std::size_t start = request.find(' ');
    if (start == std::string::npos)
        return std::string();
    const std::size_t end = request.find_first_of(" \r\n", start + 1);
    return request.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Whether the bytes hold a whole head: a blank line, its line ends CRLF or bare LF.
bool HasWholeHead(const std::string& bytes)
{
    // Searching for "\n\r\n" also covers a CRLF blank line, since "\r\n\r\n" contains it.
    return bytes.find("\n\n") != std::string::npos || bytes.find("\n\r\n") != std::string::npos;
}

// The reply without its body: what a HEAD request gets.
std::string HeadOf(const std::string& reply)
{
    // Looks for a CRLF blank line first and falls back to a bare LF one; a reply with neither is
    // returned whole.
    std::size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos)
        return reply.substr(0, end + 4);
    end = reply.find("\n\n");
    return end != std::string::npos ? reply.substr(0, end + 2) : reply;
}

std::chrono::steady_clock::time_point Now()
{
    return std::chrono::steady_clock::now();
}

} // namespace

struct HttpServer::Connection {
    // SSL_free accepts null, so plain connections free nothing here.
    ~Connection() { SSL_free(ssl); }

    SocketHandle socket;
    SSL* ssl = nullptr;
    std::string serverName;
    std::string received;
    bool answered = false;
    bool closing = false; // everything sent; waits for the client to close
    Reply reply;
    std::size_t sent = 0;
    // wroteOnce and lastWrite pace the pieces of a reply that has an interval, measured in
    // PlatformTimeMs.
    bool wroteOnce = false;
    std::uint32_t lastWrite = 0;
    std::chrono::steady_clock::time_point lastActivity = Now(); // a byte read or written
};

HttpServer::Reply HttpServer::Reply::Status(int status, const std::string& body, const std::string& headers)
{
    Reply reply;
    // Content-Length counts the body only; each extra header must end in CRLF itself, as
    // Redirect's does, before the blank line.
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " " + ReasonText(status) +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
    return reply;
}

HttpServer::Reply HttpServer::Reply::Redirect(int status, const std::string& location)
{
    return Status(status, std::string(), "Location: " + location + "\r\n");
}

HttpServer::HttpServer(Settings settings) : settings_(std::move(settings))
{
    listener_ = SocketHandle::OpenTcp();
    const int reuse = 1;
    // SO_REUSEADDR lets a test bind a port again while the old connections are still in TIME_WAIT.
    setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (!listener_.Bind(htonl(INADDR_LOOPBACK), settings_.port) || listen(listener_.Get(), 64) != 0) {
        // With the listener closed, IsOpen is false and Poll does nothing.
        listener_.Close();
        return;
    }
    if (!settings_.tls)
        return;
    SSL_CTX* const context = SSL_CTX_new(TLS_server_method());
    // Any TLS setup failure leaves context_ null and the listener open.
    if (context == nullptr)
        return;
    // Partial writes let Write send a piece at a time, and a moving buffer allows a retried
    // SSL_write to pass a different buffer address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (settings_.maxTlsVersion != 0) {
        // Old protocol versions need the lowest security level to be offered at all.
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
        // A minimum of 0 allows the lowest version the library supports.
        SSL_CTX_set_min_proto_version(context, 0);
        SSL_CTX_set_max_proto_version(context, settings_.maxTlsVersion);
    }
    if (SSL_CTX_use_certificate_chain_file(context, settings_.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, settings_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // A missing or mismatched certificate or key frees the context, leaving context_ null.
        SSL_CTX_free(context);
        return;
    }
    context_ = context;
}

HttpServer::~HttpServer()
{
    const SigPipeBlock noSigPipe; // closing a TLS connection writes its close notice
    // Connections are cleared before the context they were created from is freed.
    connections_.clear();
    SSL_CTX_free(context_);
}

void HttpServer::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpServer::Request> HttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int HttpServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

int HttpServer::OpenConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(connections_.size());
}

void HttpServer::Poll()
{
    if (!IsOpen())
        return;
    const SigPipeBlock noSigPipe;
    Accept();
    // Indexes instead of iterating because erasing shifts later entries; i advances only when a
    // connection is kept.
    for (std::size_t i = 0; i < connections_.size();) {
        // An idle connection is removed without being served again, as is one that Serve reports
        // as finished.
        if (!IsIdle(*connections_[i]) && Serve(*connections_[i])) {
            ++i;
            continue;
        }
        // The lock covers only the erase, matching the accessors that read the list size under the
        // mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool HttpServer::IsIdle(const Connection& connection) const
{
    if (settings_.mode == Mode::Silent)
        return false;
    // A connection that has fully sent a reply meant to stay open is never timed out; any other
    // connection is timed out after idleTimeoutMs with no byte read or written.
    const bool keptOpen = connection.answered && !connection.reply.closeAfter &&
                          connection.sent == connection.reply.bytes.size();
    return !keptOpen && Now() - connection.lastActivity > std::chrono::milliseconds(settings_.idleTimeoutMs);
}

HttpServer::Reply HttpServer::Answer(const Request& request)
{
    // Without a handler, every request that gets this far is answered 404.
    const auto handled = [&] { return handler_ ? handler_(request) : Reply::Status(404); };
    // AnswerAny passes whatever bytes arrived, parsed or not, straight to the handler.
    if (settings_.mode == Mode::AnswerAny || request.method == "GET")
        return handled();
    if (request.method == "HEAD") {
        // HEAD gets the handler's reply trimmed to its head, so the Content-Length stays that of
        // the GET body.
        Reply reply = handled();
        reply.bytes = HeadOf(reply.bytes);
        return reply;
    }
    // "POST /x" gets 405 with an Allow header, while a request without a method or target gets
    // 400.
    if (request.method.empty() || request.target.empty())
        return Reply::Status(400);
    return Reply::Status(405, std::string(), "Allow: GET, HEAD\r\n");
}

void HttpServer::Wait(int milliseconds) const
{
    std::vector<pollfd> entries;
    // Connections with a reply still to send wait for POLLOUT, the others for POLLIN; the result
    // is ignored because Poll rechecks every connection anyway.
    entries.push_back(pollfd{listener_.Get(), POLLIN, 0});
    int timeout = milliseconds;
    for (const auto& connection : connections_) {
        const bool writing = connection->answered && !connection->closing;
        entries.push_back(pollfd{connection->socket.Get(), static_cast<short>(writing ? POLLOUT : POLLIN), 0});
        if (writing && connection->reply.intervalMs > 0)
            timeout = std::min<int>(timeout, 1);
    }
    poll(entries.data(), entries.size(), timeout);
}

void HttpServer::Accept()
{
    for (;;) {
        // Non-blocking sockets let Read and Write return instead of stalling the single polling
        // thread.
        const int descriptor = accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            return;
        auto connection = std::make_unique<Connection>();
        connection->socket = SocketHandle(descriptor);
        // AnswerAny never starts a TLS handshake, even with TLS on, so the handler sees the raw
        // bytes.
        if (settings_.tls && settings_.mode != Mode::AnswerAny) {
            connection->ssl = SSL_new(context_);
            if (connection->ssl == nullptr)
                continue;
            SSL_set_fd(connection->ssl, descriptor);
            SSL_set_accept_state(connection->ssl);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++accepted_;
        connections_.push_back(std::move(connection));
    }
}

bool HttpServer::Serve(Connection& connection)
{
    if (settings_.mode == Mode::Silent || connection.answered) {
        // Whatever the client still sends is read and dropped, so that closing never resets the
        // connection under data the client has yet to read.
        char discard[4096];
        for (;;) {
            const ssize_t got = recv(connection.socket.Get(), discard, sizeof discard, 0);
            if (got == 0 || (got < 0 && !WouldBlock()))
                return false;
            if (got < 0)
                break;
        }
        // In Silent mode the connection is kept but never written to, until the client closes it
        // or a read fails.
        return settings_.mode == Mode::Silent || Write(connection);
    }
    if (!Read(connection))
        return false;
    // AnswerAny answers after the first bytes arrive; otherwise the reply waits only for a blank
    // line, not for any body.
    const bool complete = settings_.mode == Mode::AnswerAny ? !connection.received.empty()
                                                            : HasWholeHead(connection.received);
    if (!complete)
        return true;
    Request request{connection.received, MethodOf(connection.received), TargetOf(connection.received),
                    connection.serverName};
    {
        // The handler runs under the mutex, so calling SetHandler, Requests or the counters from
        // inside it would deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        connection.reply = Answer(request);
    }
    // Once answered, later calls go through the discard-and-write branch above.
    connection.answered = true;
    return Write(connection);
}

bool HttpServer::Read(Connection& connection)
{
    char block[16384];
    for (;;) {
        ssize_t got = 0;
        if (connection.ssl != nullptr) {
            // The TLS handshake advances inside SSL_read, so a read that wants more data may still
            // have completed it.
            const int read = SSL_read(connection.ssl, block, sizeof block);
            if (read <= 0) {
                const int error = SSL_get_error(connection.ssl, read);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    return false;
                // Once the handshake is done, the server name the client sent is taken even though
                // no data has arrived yet.
                if (connection.serverName.empty() && SSL_is_init_finished(connection.ssl)) {
                    const char* name = SSL_get_servername(connection.ssl, TLSEXT_NAMETYPE_host_name);
                    connection.serverName = name != nullptr ? name : "";
                }
                return true;
            }
            got = read;
        } else {
            got = recv(connection.socket.Get(), block, sizeof block, 0);
            if (got == 0 || (got < 0 && !WouldBlock()))
                return false;
            if (got < 0)
                return true;
        }
        if (connection.ssl != nullptr && connection.serverName.empty()) {
            const char* name = SSL_get_servername(connection.ssl, TLSEXT_NAMETYPE_host_name);
            connection.serverName = name != nullptr ? name : "";
        }
        // Growing past kMaxRequestBytes drops the connection instead of answering it.
        if (connection.received.size() + static_cast<std::size_t>(got) > kMaxRequestBytes)
            return false;
        connection.received.append(block, static_cast<std::size_t>(got));
        connection.lastActivity = Now();
    }
}

bool HttpServer::Write(Connection& connection)
{
    if (connection.closing)
        return true;
    // The time is read once per call, so pieces written in the same call share one timestamp.
    const std::uint32_t now = PlatformTimeMs();
    const Reply& reply = connection.reply;
    while (connection.sent < reply.bytes.size()) {
        // After the first write, each later write waits until intervalMs has passed since the
        // previous one.
        if (reply.intervalMs > 0 && connection.wroteOnce && now - connection.lastWrite < reply.intervalMs)
            return true;
        const std::size_t left = reply.bytes.size() - connection.sent;
        // A pieceBytes of 0 sends all the remaining bytes at once.
        const std::size_t piece = reply.pieceBytes > 0 ? std::min(reply.pieceBytes, left) : left;
        const char* const data = reply.bytes.data() + connection.sent;
        ssize_t written = 0;
        if (connection.ssl != nullptr) {
            // Caps the length at 1 << 30 so that it fits the int that SSL_write takes.
            written = SSL_write(connection.ssl, data, static_cast<int>(std::min<std::size_t>(piece, 1 << 30)));
            if (written <= 0) {
                const int error = SSL_get_error(connection.ssl, static_cast<int>(written));
                // A want-read or want-write error keeps the connection for a later poll, and any
                // other error drops it.
                return error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ;
            }
        } else {
            // MSG_NOSIGNAL keeps a plain send to a closed peer from raising SIGPIPE.
            written = send(connection.socket.Get(), data, piece, MSG_NOSIGNAL);
            if (written < 0)
                return WouldBlock();
        }
        connection.sent += static_cast<std::size_t>(written);
        connection.lastActivity = Now();
        connection.wroteOnce = true;
        connection.lastWrite = now;
        // Pieces go one a poll, so that each reaches the client on its own.
        if (reply.pieceBytes > 0)
            return true;
    }
    // A reply meant to stay open leaves the connection open once everything is sent, and IsIdle
    // then never times it out.
    if (!reply.closeAfter)
        return true;
    if (connection.ssl != nullptr && reply.notifyClose)
        SSL_shutdown(connection.ssl);
    // Half-closing lets the client see the end of the stream while the discard loop in Serve keeps
    // reading until the client closes its side.
    shutdown(connection.socket.Get(), SHUT_WR);
    connection.closing = true;
    return true;
}

} // namespace GAME::Tools
