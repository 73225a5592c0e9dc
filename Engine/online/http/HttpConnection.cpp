/*
 * Drives one HTTP GET as a state machine that the table steps: host lookup, a non-blocking
 * connect, an optional TLS handshake, sending the request, waiting, reading the status and
 * headers, and then the body. Run checks the deadlines and dispatches on state_. Each state waits
 * for the socket, fails through Finish, or moves on with EnterState, which announces the new state
 * to the progress callback. Step then follows a redirect that HeadDone recorded, releases an
 * aborted record, or hands a finished one to Complete. send_ holds outgoing bytes (plain, or TLS
 * records), pending_ holds the body bytes read along with the head, and memory_ holds the body of
 * a kMemory request.
 */
#include "online/http/HttpConnection.h"

#include "net/NetworkErrors.h"
#include "online/OnlineConfig.h"
#include "online/PlatformSocket.h"
#include "online/PlatformTime.h"
#include "online/tls/TlsSession.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>
#include <string_view>
#include <utility>

namespace GAME {

namespace {

// Outgoing bytes, the request and any TLS output, may not pass 1 MiB; Append fails beyond that.
constexpr std::size_t kSendLimit = 1024 * 1024;
constexpr std::size_t kReceiveBlock = 8192;
// A TLS record is at most 16 KiB of data plus its overhead.
constexpr std::size_t kRawBlock = 17 * 1024;
// Caps the loops of one step so that a fast peer cannot hold the polling thread.
constexpr int kMaxReadsPerStep = 64;
// More redirects in a row than this and the next 3xx ends the request.
constexpr int kMaxRedirects = 10;

// EINTR counts as "try again" too, so an interrupted call is simply repeated on the next step.
bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR;
}

std::uint32_t Milliseconds(int setting)
{
    // A negative setting counts as 0.
    return static_cast<std::uint32_t>(std::max(setting, 0));
}

bool ContainsNoCase(std::string_view text, std::string_view lower)
{
    if (lower.size() > text.size())
        return false;
    for (std::size_t at = 0; at + lower.size() <= text.size(); ++at) {
        std::size_t i = 0;
        for (; i < lower.size(); ++i) {
            char c = text[at + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != lower[i])
                break;
        }
        if (i == lower.size())
            return true;
    }
    return false;
}

} // namespace

HttpConnection::HttpConnection()
    : send_(kSendLimit), pending_(HttpResponseParser::kMaxHeadBytes + kRawBlock), memory_(kMaxMemoryBody)
{
}

HttpConnection::~HttpConnection()
{
    Release();
}

bool HttpConnection::Begin(int id, const Request& request)
{
    // Starts from a fully reset record, whatever the previous request left behind.
    Release();
    if (request.url == nullptr || *request.url == '\0')
        return false;
    // The string copies may throw; the record is then released and the start fails.
    try {
        url_ = request.url;
        hasHeaders_ = request.headers != nullptr;
        if (hasHeaders_)
            headers_ = request.headers;
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    // A body into memory always has a buffer to hand over, empty or not.
    if (request.kind == kMemory && !memory_.Reserve(1)) {
        Release();
        return false;
    }
    // Every https address is fetched through TLS.
    if (ContainsNoCase(url_.substr(0, 8), "https://")) {
        encryption_ = kTls;
        // secureOnly_ stops encryption from being turned off later and refuses plain redirects.
        secureOnly_ = true;
    }
    request_ = request;
    // The stored copy keeps no pointer into the caller's strings; url_ and headers_ own them from
    // here on.
    request_.url = nullptr;
    request_.headers = nullptr;
    id_ = id;
    // begun_ starts the blocking deadline, which FollowRedirect leaves running across hops.
    begun_ = PlatformTimeMs();
    inUse_ = true;
    return true;
}

void HttpConnection::Step()
{
    // stepping_ keeps a callback from stepping this record again inside its own step.
    if (!inUse_ || stepping_)
        return;
    stepping_ = true;
    Run();
    // A redirect is followed only after Run returns, and only if nothing ended the request first;
    // the next hop begins in this same step.
    if (!aborted_ && !done_ && hasRedirect_)
        FollowRedirect();
    if (aborted_) {
        // Release clears stepping_ too, so the record is free at once.
        Release();
        return;
    }
    if (done_) {
        Complete();
        return;
    }
    stepping_ = false;
}

void HttpConnection::Abort()
{
    if (!inUse_)
        return;
    // A callback during a step can only set the flag. Announce and Deliver then return false so
    // the work unwinds, and Step releases the record.
    if (stepping_)
        aborted_ = true;
    else
        Release();
}

bool HttpConnection::SetEncryption(int kind)
{
    // Once tls_ exists the handshake has begun and the choice is fixed.
    if (!inUse_ || (kind != kNoEncryption && kind != kTls) || tls_ != nullptr)
        return false;
    if (kind == encryption_)
        return true;
    // Turning encryption off is refused for an https address, or once TLS has been chosen.
    if (kind == kNoEncryption && (secureOnly_ || ContainsNoCase(url_.substr(0, 8), "https://")))
        return false;
    encryption_ = kind;
    secureOnly_ = secureOnly_ || kind == kTls;
    return true;
}

void HttpConnection::WaitForActivity(int milliseconds) const
{
    // Plaintext already waiting in the session needs no wait on the socket.
    if (!socket_.IsValid() || milliseconds <= 0 || (tls_ != nullptr && tls_->HasPending()))
        return;
    pollfd entry{};
    entry.fd = socket_.Get();
    // Waits to write while connecting or sending, and whenever bytes wait in send_ (such as
    // handshake records); waits to read in the other states.
    if (state_ == HTTP_STATE_CONNECTING || state_ == HTTP_STATE_SENDING_REQUEST || !send_.Empty())
        entry.events |= POLLOUT;
    if (state_ != HTTP_STATE_CONNECTING && state_ != HTTP_STATE_SENDING_REQUEST)
        entry.events |= POLLIN;
    // The result is ignored: this only sleeps until activity or the timeout, and the next Step
    // does the work.
    poll(&entry, 1, milliseconds);
}

void HttpConnection::Run()
{
    // The first Run announces the starting state; EnterState announces every later one and sets
    // announced_ itself.
    if (!announced_) {
        announced_ = true;
        if (!Announce())
            return;
    }
    if (!CheckDeadlines(PlatformTimeMs()))
        return;
    switch (state_) {
    case HTTP_STATE_HOST_LOOKUP:
        LookUpHost();
        break;
    case HTTP_STATE_CONNECTING:
        Connect();
        break;
    case HTTP_STATE_SECURE_HANDSHAKE:
        Handshake();
        break;
    case HTTP_STATE_SENDING_REQUEST:
        SendRequest();
        break;
    case HTTP_STATE_WAITING:
        WaitForReply();
        break;
    case HTTP_STATE_RECEIVING_STATUS:
    case HTTP_STATE_RECEIVING_HEADERS:
        ReceiveHead();
        break;
    case HTTP_STATE_RECEIVING_FILE:
        ReceiveBody();
        break;
    default:
        Finish(HTTP_BAD_RESPONSE);
        break;
    }
}

bool HttpConnection::CheckDeadlines(std::uint32_t now)
{
    const OnlineConfig& config = GetOnlineConfig();
    // The blocking deadline counts from Begin and covers every state and every hop.
    if (request_.blocking && PlatformTimeElapsed(now, begun_, Milliseconds(config.httpBlockingTimeoutMs))) {
        FailSocket(HTTP_SOCKET_ERROR, NetworkErrorFromErrno(ETIMEDOUT));
        return false;
    }
    switch (state_) {
    case HTTP_STATE_CONNECTING:
    case HTTP_STATE_SECURE_HANDSHAKE:
        // connectStart_ is set only once the socket opens, hence the IsValid test; the handshake
        // shares the connect budget from that same start.
        if (socket_.IsValid() && PlatformTimeElapsed(now, connectStart_, Milliseconds(config.httpConnectTimeoutMs))) {
            FailSocket(state_ == HTTP_STATE_CONNECTING ? HTTP_CONNECT_FAILED : HTTP_ENCRYPTION_ERROR, NetworkErrorFromErrno(ETIMEDOUT));
            return false;
        }
        return true;
    case HTTP_STATE_WAITING:
    case HTTP_STATE_RECEIVING_STATUS:
    case HTTP_STATE_RECEIVING_HEADERS:
        // After the request is sent, the head must arrive within the header timeout; these states
        // also fall through to the idle check.
        if (PlatformTimeElapsed(now, requestSent_, Milliseconds(config.httpHeaderTimeoutMs))) {
            FailSocket(HTTP_SOCKET_ERROR, NetworkErrorFromErrno(ETIMEDOUT));
            return false;
        }
        [[fallthrough]];
    case HTTP_STATE_SENDING_REQUEST:
    case HTTP_STATE_RECEIVING_FILE:
        if (PlatformTimeElapsed(now, lastActivity_, Milliseconds(config.httpIdleTimeoutMs))) {
            FailSocket(HTTP_SOCKET_ERROR, NetworkErrorFromErrno(ETIMEDOUT));
            return false;
        }
        return true;
    default:
        return true;
    }
}

bool HttpConnection::Announce()
{
    if (request_.progress != nullptr)
        request_.progress(id_, state_, nullptr, 0, parser_.BodyBytes(), parser_.ContentLength(), request_.param);
    return !aborted_;
}

bool HttpConnection::EnterState(int state)
{
    state_ = state;
    // Marks the state as announced so that Run does not announce it a second time.
    announced_ = true;
    return Announce();
}

void HttpConnection::Finish(int result)
{
    result_ = result;
    done_ = true;
}

void HttpConnection::FailSocket(int result, int socketError)
{
    socketError_ = socketError;
    Finish(result);
}

void HttpConnection::LookUpHost()
{
    // Runs again after every redirect, on the new url_.
    if (!HttpUrl::Parse(url_, target_)) {
        Finish(HTTP_BAD_URL);
        return;
    }
    if (target_.secure)
        encryption_ = kTls;
    else if (secureOnly_) {
        Finish(HTTP_ENCRYPTION_ERROR);
        return;
    }
    secureOnly_ = secureOnly_ || encryption_ == kTls;
    if (!ResolveIPv4(target_.host.c_str(), address_)) {
        Finish(HTTP_HOST_LOOKUP_FAILED);
        return;
    }
    EnterState(HTTP_STATE_CONNECTING);
}

void HttpConnection::Connect()
{
    if (!socket_.IsValid()) {
        socket_ = SocketHandle::OpenTcp();
        if (!socket_.IsValid()) {
            FailSocket(HTTP_SOCKET_ERROR, PlatformSocketError());
            return;
        }
        connectStart_ = PlatformTimeMs();
        const sockaddr_in server = MakeSocketAddress(address_, target_.port);
        // A connect still in progress is expected; later steps read its outcome.
        if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 && !WouldBlock(errno)) {
            FailSocket(HTTP_CONNECT_FAILED, PlatformSocketError());
            return;
        }
    }
    // A connect that failed shows as writable with an error waiting.
    int writable = 0;
    int failed = 0;
    if (SocketPoll(socket_.Get(), nullptr, &writable, &failed) < 0) {
        FailSocket(HTTP_CONNECT_FAILED, PlatformSocketError());
        return;
    }
    // Neither ready nor failed yet: try again on the next step.
    if (writable == 0 && failed == 0)
        return;
    int error = 0;
    socklen_t length = sizeof error;
    // errno is used only when getsockopt itself failed and left no error.
    if (getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        FailSocket(HTTP_CONNECT_FAILED, NetworkErrorFromErrno(error != 0 ? error : errno));
        return;
    }
    // The idle timer runs from the completed connect.
    lastActivity_ = PlatformTimeMs();
    EnterState(encryption_ == kTls ? HTTP_STATE_SECURE_HANDSHAKE : HTTP_STATE_SENDING_REQUEST);
}

void HttpConnection::Handshake()
{
    if (tls_ == nullptr) {
        // Start is given send_, where the session's first records are queued.
        tls_ = TlsSession::Start(target_.host.c_str(), send_);
        if (tls_ == nullptr) {
            Finish(HTTP_ENCRYPTION_ERROR);
            return;
        }
    }
    // Nothing is read until everything queued has gone out; a partial flush resumes on the next
    // step.
    if (!Flush(HTTP_ENCRYPTION_ERROR) || !send_.Empty())
        return;
    for (int reads = 0; reads < kMaxReadsPerStep; ++reads) {
        char raw[kRawBlock];
        const ssize_t got = recv(socket_.Get(), raw, sizeof raw, 0);
        if (got < 0) {
            if (!WouldBlock(errno))
                FailSocket(HTTP_ENCRYPTION_ERROR, PlatformSocketError());
            return;
        }
        if (got == 0) {
            Finish(HTTP_ENCRYPTION_ERROR); // closed during the handshake
            return;
        }
        std::size_t plain = 0;
        // No plaintext is expected during the handshake, so no output room is given; the session's
        // replies go to send_.
        if (tls_->Decrypt(raw, static_cast<std::size_t>(got), nullptr, 0, plain, send_) != TlsSession::kOk) {
            // One attempt is made to send whatever the session queued before the request fails.
            Flush(HTTP_ENCRYPTION_ERROR);
            Finish(HTTP_ENCRYPTION_ERROR);
            return;
        }
        if (!Flush(HTTP_ENCRYPTION_ERROR))
            return;
        if (tls_->IsEstablished()) {
            EnterState(HTTP_STATE_SENDING_REQUEST);
            return;
        }
    }
}

void HttpConnection::SendRequest()
{
    // The request is built only once, so a send cut short by a full socket resumes on the next
    // step without rebuilding.
    if (!requestBuilt_) {
        std::string text;
        try {
            text = RequestText(target_, hasHeaders_ ? headers_.c_str() : nullptr);
        } catch (const std::bad_alloc&) {
            Finish(HTTP_OUT_OF_MEMORY);
            return;
        }
        if (tls_ != nullptr) {
            if (tls_->Encrypt(text.data(), text.size(), send_) != TlsSession::kOk) {
                Finish(HTTP_ENCRYPTION_ERROR);
                return;
            }
        } else if (!send_.Append(text.data(), text.size())) {
            Finish(HTTP_OUT_OF_MEMORY);
            return;
        }
        requestBuilt_ = true;
    }
    // Waiting begins only when send_ is fully drained.
    if (!Flush(HTTP_SOCKET_ERROR) || !send_.Empty())
        return;
    requestSent_ = PlatformTimeMs();
    EnterState(HTTP_STATE_WAITING);
}

std::string HttpConnection::RequestText(const HttpUrl& target, const char* extraHeaders)
{
    std::string text = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host;
    // Port 80 is left implied; any other port, 443 included, is written, so port 8080 gives "Host:
    // h:8080".
    if (target.port != 80) {
        char port[8];
        const auto converted = std::to_chars(port, port + sizeof port, target.port);
        text += ':';
        text.append(port, converted.ptr);
    }
    text += "\r\n";
    // Any mention of user-agent in the extra lines, in any case, suppresses the default header.
    if (extraHeaders == nullptr || !ContainsNoCase(extraHeaders, "user-agent"))
        text += "User-Agent: OnlineHTTP/1.0\r\n";
    text += "Connection: close\r\nExpect: 100-continue\r\n";
    if (extraHeaders != nullptr)
        text += extraHeaders;
    text += "\r\n";
    return text;
}

void HttpConnection::WaitForReply()
{
    int readable = 0;
    int failed = 0;
    // Plaintext already held by the session counts as readable.
    if (tls_ == nullptr || !tls_->HasPending()) {
        if (SocketPoll(socket_.Get(), &readable, nullptr, &failed) < 0) {
            FailSocket(HTTP_SOCKET_ERROR, PlatformSocketError());
            return;
        }
        if (readable == 0 && failed == 0)
            return;
    }
    // A failure shows in the first receive.
    EnterState(HTTP_STATE_RECEIVING_STATUS);
}

void HttpConnection::ReceiveHead()
{
    for (int reads = 0; reads < kMaxReadsPerStep; ++reads) {
        char block[kReceiveBlock];
        const long got = Receive(block, sizeof block);
        if (got == kFailed || got == kNothing)
            return;
        if (got == kClosed || got == kCut) {
            // The connection closed before the head ended, so the parser gives the failure to
            // report.
            parser_.Close();
            Finish(parser_.Failure());
            return;
        }
        std::size_t used = 0;
        // `used` is how much of the block belongs to the head.
        const HttpResponseParser::Progress progress = parser_.ReadHead(block, static_cast<std::size_t>(got), used);
        if (progress == HttpResponseParser::kError) {
            Finish(parser_.Failure());
            return;
        }
        const bool inHeaders = parser_.GetPhase() != HttpResponseParser::kStatusLine;
        if (inHeaders && state_ == HTTP_STATE_RECEIVING_STATUS && !EnterState(HTTP_STATE_RECEIVING_HEADERS))
            return;
        // Phase changes are announced; if the callback aborts on one, the loop stops.
        if (!inHeaders && state_ == HTTP_STATE_RECEIVING_HEADERS && !EnterState(HTTP_STATE_RECEIVING_STATUS))
            return; // an interim reply ended: the real status line follows
        if (progress == HttpResponseParser::kHeadDone) {
            // Bytes after the head in the same block are the start of the body; they wait in
            // pending_ for ReceiveBody.
            if (!pending_.Append(block + used, static_cast<std::size_t>(got) - used)) {
                Finish(HTTP_OUT_OF_MEMORY);
                return;
            }
            if (HeadDone())
                ReceiveBody();
            return;
        }
    }
}

bool HttpConnection::HeadDone()
{
    if (parser_.IsRedirect()) {
        // redirectCount_ counts hops already followed. Counts 0 to 10 pass this test, so eleven
        // redirects are followed and a twelfth 3xx ends the request.
        if (redirectCount_ > kMaxRedirects) {
            Finish(HTTP_FILE_NOT_FOUND);
            return false;
        }
        if (parser_.Location().empty()) {
            Finish(HTTP_BAD_RESPONSE);
            return false;
        }
        // A relative Location is resolved against the current target.
        std::string next = target_.Resolve(parser_.Location());
        HttpUrl parsed;
        // A plain target is refused when security is required. A target that will not parse goes
        // ahead and fails in LookUpHost as a bad URL.
        if (secureOnly_ && HttpUrl::Parse(next, parsed) && !parsed.secure) {
            Finish(HTTP_ENCRYPTION_ERROR);
            return false;
        }
        redirect_ = std::move(next);
        hasRedirect_ = true;
        // Returns false so that Step follows the redirect after Run returns.
        return false;
    }
    // A declared length over the limit fails before any body is read; a body without one is
    // checked piece by piece in Deliver.
    if (request_.kind == kMemory && parser_.ContentLength() > static_cast<std::int64_t>(kMaxMemoryBody)) {
        Finish(HTTP_FILE_TOO_BIG);
        return false;
    }
    // A head that already completes the reply leaves no body to read.
    if (parser_.GetPhase() == HttpResponseParser::kComplete) {
        Finish(HTTP_OK);
        return false;
    }
    return EnterState(HTTP_STATE_RECEIVING_FILE);
}

void HttpConnection::ReceiveBody()
{
    // True only while the parser wants more; done and error become a Finish here.
    const auto handled = [this](HttpResponseParser::Progress progress) {
        if (progress == HttpResponseParser::kDone)
            Finish(HTTP_OK);
        else if (progress == HttpResponseParser::kError)
            Finish(parser_.Failure());
        return progress == HttpResponseParser::kMore;
    };
    if (!pending_.Empty()) {
        const HttpResponseParser::Progress progress = parser_.ReadBody(pending_.Data(), pending_.Size(), *this);
        pending_.Clear();
        if (!handled(progress))
            return;
    }
    const std::uint32_t start = PlatformTimeMs();
    // Both the read count and httpBodyStepMs bound how much work one step does.
    const std::uint32_t budget = Milliseconds(GetOnlineConfig().httpBodyStepMs);
    for (int reads = 0; reads < kMaxReadsPerStep && !PlatformTimeElapsed(PlatformTimeMs(), start, budget); ++reads) {
        char block[kReceiveBlock];
        const long got = Receive(block, sizeof block);
        if (got == kFailed || got == kNothing)
            return;
        // A body that runs to the close has no end of its own: over TLS only the server's
        // close_notify vouches that nothing was cut off.
        if (got == kCut && parser_.Framing() == HTTP_FRAMING_CLOSE) {
            Finish(HTTP_FILE_INCOMPLETE);
            return;
        }
        // Any other kCut reaches parser_.Close() just like an orderly close.
        const bool closed = got == kClosed || got == kCut;
        const HttpResponseParser::Progress progress =
            closed ? parser_.Close() : parser_.ReadBody(block, static_cast<std::size_t>(got), *this);
        if (!handled(progress) || closed)
            return;
    }
}

bool HttpConnection::Deliver(const char* data, std::size_t length)
{
    // A failed Append keeps the earlier bytes, so WouldPassLimit can tell a full buffer from a
    // failed allocation.
    if (request_.kind == kMemory && !memory_.Append(data, length)) {
        Finish(memory_.WouldPassLimit(length) ? HTTP_FILE_TOO_BIG : HTTP_OUT_OF_MEMORY);
        return false;
    }
    if (request_.progress != nullptr)
        request_.progress(id_, state_, data, static_cast<std::int64_t>(length), parser_.BodyBytes(),
                          parser_.ContentLength(), request_.param);
    // False stops the parser when the progress callback aborted the request.
    return !aborted_;
}

bool HttpConnection::Flush(int failResult)
{
    while (!send_.Empty()) {
        // With MSG_NOSIGNAL, a peer that has closed gives an error instead of SIGPIPE.
        const ssize_t sent = send(socket_.Get(), send_.Data(), send_.Size(), MSG_NOSIGNAL);
        if (sent > 0) {
            send_.Consume(static_cast<std::size_t>(sent));
            lastActivity_ = PlatformTimeMs();
            continue;
        }
        // A full socket is no failure; callers check send_.Empty() to tell "done" from "waiting".
        if (sent < 0 && WouldBlock(errno))
            return true;
        // A send that writes 0 bytes fails with no socket error.
        FailSocket(failResult, sent < 0 ? PlatformSocketError() : 0);
        return false;
    }
    return true;
}

long HttpConnection::Receive(char* out, std::size_t capacity)
{
    // Returns a byte count, kNothing (try later), kFailed (already finished), kClosed (an orderly
    // end) or kCut (over TLS, the connection ended while the session was still open).
    if (tls_ == nullptr) {
        const ssize_t got = recv(socket_.Get(), out, capacity, 0);
        if (got > 0) {
            lastActivity_ = PlatformTimeMs();
            return static_cast<long>(got);
        }
        // ENOTCONN is taken to mean the peer has gone.
        if (got == 0 || errno == ENOTCONN)
            return kClosed;
        if (WouldBlock(errno))
            return kNothing;
        FailSocket(HTTP_SOCKET_ERROR, PlatformSocketError());
        return kFailed;
    }

    // Plaintext may wait inside the session; else raw bytes are read until a record completes.
    std::size_t plain = 0;
    if (tls_->HasPending()) {
        if (tls_->Decrypt(nullptr, 0, out, capacity, plain, send_) != TlsSession::kOk) {
            Finish(HTTP_ENCRYPTION_ERROR);
            return kFailed;
        }
        if (plain > 0)
            return static_cast<long>(plain);
    }
    // A record may span several reads, so plaintext can stay at 0 for a while; the loop stops once
    // the session has closed.
    for (int reads = 0; reads < kMaxReadsPerStep && !tls_->IsClosed(); ++reads) {
        char raw[kRawBlock];
        const ssize_t got = recv(socket_.Get(), raw, sizeof raw, 0);
        if (got == 0 || (got < 0 && errno == ENOTCONN))
            return kCut;
        if (got < 0) {
            if (WouldBlock(errno))
                return kNothing;
            FailSocket(HTTP_SOCKET_ERROR, PlatformSocketError());
            return kFailed;
        }
        lastActivity_ = PlatformTimeMs();
        if (tls_->Decrypt(raw, static_cast<std::size_t>(got), out, capacity, plain, send_) != TlsSession::kOk) {
            Finish(HTTP_ENCRYPTION_ERROR);
            return kFailed;
        }
        // Replies of the session itself (a key update) go out at once.
        if (!Flush(HTTP_SOCKET_ERROR))
            return kFailed;
        if (plain > 0)
            return static_cast<long>(plain);
    }
    // kClosed only when the session itself has closed; otherwise the reads ran out with no
    // plaintext.
    return tls_->IsClosed() ? kClosed : kNothing;
}

void HttpConnection::FollowRedirect()
{
    // id_, request_, secureOnly_, encryption_, begun_ and the redirect count survive, so the
    // caller sees one request, and the deadline and the secure rule span every hop.
    url_ = std::move(redirect_);
    redirect_.clear();
    hasRedirect_ = false;
    ++redirectCount_;
    target_ = HttpUrl();
    address_ = 0;
    // Every hop opens its own connection, matching the Connection: close sent with each request.
    socket_.Close();
    tls_.reset();
    requestBuilt_ = false;
    send_.Clear();
    pending_.Clear();
    // Clear rather than Free keeps memory_'s block, so a kMemory request still has a non-null
    // buffer to hand over.
    memory_.Clear();
    parser_.Reset();
    // Announces the fresh lookup; the next Step runs it.
    EnterState(HTTP_STATE_HOST_LOOKUP);
}

void HttpConnection::Complete()
{
    // A reply whose head was read speaks for itself; before that the failure stands.
    if (parser_.Framing() != HTTP_FRAMING_UNKNOWN)
        result_ = HttpResultFromStatus(parser_.Status(), result_);
    char* const buffer = request_.kind == kMemory ? memory_.MutableData() : nullptr;
    // A stream request keeps no body, so it reports the byte count from the parser.
    const std::int64_t length = request_.kind == kMemory ? static_cast<std::int64_t>(memory_.Size()) : parser_.BodyBytes();
    bool freeBuffer = true;
    if (request_.completed != nullptr)
        freeBuffer = request_.completed(id_, result_, buffer, length, request_.param);
    if (!freeBuffer && buffer != nullptr)
        memory_.Release();
    Release();
}

void HttpConnection::Release()
{
    // Puts every field back to what Begin expects. Free rather than Clear means an idle record
    // holds no blocks.
    inUse_ = false;
    stepping_ = false;
    aborted_ = false;
    done_ = false;
    announced_ = false;
    id_ = -1;
    request_ = Request();
    url_ = std::string();
    headers_ = std::string();
    hasHeaders_ = false;
    state_ = HTTP_STATE_HOST_LOOKUP;
    result_ = HTTP_OK;
    target_ = HttpUrl();
    address_ = 0;
    socket_.Close();
    socketError_ = 0;
    encryption_ = kNoEncryption;
    secureOnly_ = false;
    tls_.reset();
    requestBuilt_ = false;
    send_.Free();
    pending_.Free();
    memory_.Free();
    parser_.Reset();
    redirect_ = std::string();
    hasRedirect_ = false;
    redirectCount_ = 0;
    connectStart_ = lastActivity_ = requestSent_ = begun_ = 0;
}

} // namespace GAME
