// HTTP and HTTPS downloads from the project's server on loopback through the online services'
// client, against a bare loop of recv (or SSL_read) that fetches the same reply, the two taking
// turns through the paired rounds. "http_vs_recv" and "https_vs_ssl_read" are the ratios of the
// median times; "longest_poll_ms" is the longest single HttpPoll seen while downloading
// ("longest_poll_cpu_ms" in processor time).
#include "OnlineServers/HttpServer.h"
#include "OnlineServers/HttpServerThread.h"

#include "online/OnlineConfig.h"
#include "online/http/HttpClient.h"
#include "online/tls/TlsClientContext.h"

#include "support/TempFolder.h"
#include "support/TestCertificates.h"

#include "PairedRounds.h"

#include <arpa/inet.h>
#include <time.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using GAME::Tools::HttpServer;

// Both sides must count exactly these body bytes, or the round fails; 32 MiB makes the
// MiB-per-second counters below divide 32 by the median seconds.
constexpr std::size_t kBodyBytes = 32 * 1024 * 1024;

// A server on its own thread answering every request with the same large body.
class DownloadServer {
public:
    // Members are built in declaration order, so the certificate files in files_ exist before this
    // lambda reads them to build the settings server_ is made from.
    explicit DownloadServer(bool tls)
        : files_(certificates_.Issue("bench")), server_([&] {
              HttpServer::Settings settings;
              settings.tls = tls;
              settings.certificateFile = files_.certificate;
              settings.keyFile = files_.key;
              return settings;
          }())
    {
        // The body and its reply are made once and captured, so the handler does not rebuild 32
        // MiB on each request.
        const std::string body(kBodyBytes, 'p');
        server_.SetHandler([reply = HttpServer::Reply::Status(200, body)](const HttpServer::Request&) { return reply; });
        // The thread starts only after the handler is set, so no request can find the server
        // without one.
        thread_ = std::make_unique<GAME::Tools::HttpServerThread>(server_);
    }
    // Stops the serving thread first, while server_ and the certificate folder it uses still
    // exist.
    ~DownloadServer() { thread_.reset(); }

    bool IsOpen() const { return server_.IsOpen(); }
    int Port() const { return server_.Port(); }
    const std::string& AuthorityFile() const { return certificates_.AuthorityFile(); }

private:
    GAME::TestSupport::TempFolder folder_;
    GAME::TestSupport::TestCertificates certificates_{folder_.Path()};
    GAME::TestSupport::TestCertificates::Files files_;
    HttpServer server_;
    std::unique_ptr<GAME::Tools::HttpServerThread> thread_;
};

// The param of both callbacks; result stays -1 until OnCompleted runs, which is what the poll loop
// in ClientDownload waits for.
struct Download {
    std::int64_t bytes = 0;
    int result = -1;

    // Sums each progress report's length; the total must equal kBodyBytes for the download to
    // count.
    static void OnProgress(int, int, const char*, std::int64_t length, std::int64_t, std::int64_t, void* param)
    {
        static_cast<Download*>(param)->bytes += length;
    }
    // A result of 0 is taken as success in ClientDownload.
    static bool OnCompleted(int, int result, char*, std::int64_t, void* param)
    {
        static_cast<Download*>(param)->result = result;
        return true;
    }
};

// Processor time of the calling thread alone, in seconds.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The longest poll on the clock, and in the thread's own processor time (which a busy machine's
// scheduler does not stretch).
struct LongestPoll {
    double wall = 0;
    double cpu = 0;
};

// The client's download: its time, and the longest poll.
double ClientDownload(const std::string& url, LongestPoll& longest)
{
    Download download;
    const Clock::time_point start = Clock::now();
    // A negative return means the download never started, and the round fails with -1.
    if (GAME::HttpStream(url.c_str(), nullptr, false, &Download::OnProgress, &Download::OnCompleted, &download) < 0)
        return -1;
    // Each HttpPoll is timed on both clocks and only the longest is kept, across every round,
    // since longest is shared.
    while (download.result < 0) {
        const Clock::time_point before = Clock::now();
        const double cpuBefore = ThreadSeconds();
        GAME::HttpPoll();
        longest.wall = std::max(longest.wall, std::chrono::duration<double>(Clock::now() - before).count());
        longest.cpu = std::max(longest.cpu, ThreadSeconds() - cpuBefore);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Fails the round on a nonzero result or a short or long body, even if the time was measured.
    return download.result == 0 && download.bytes == static_cast<std::int64_t>(kBodyBytes) ? seconds : -1;
}

// A blocking TCP socket to the loopback port; -1 when connect fails.
int ConnectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

std::string RequestFor(int port)
{
    // Connection: close makes the server end the connection after the reply, which is what ends
    // the bare read loops.
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

// Counts a reply's body bytes: those after the blank line that ends its headers.
class BodyBytes {
public:
    // Header bytes pile up in head_ until the blank line appears, so a terminator split across two
    // reads is still found; e.g. head_ of 100 bytes with the terminator at 60 gives body_ = 100 -
    // 64 = 36.
    void Add(const char* data, std::size_t length)
    {
        if (inBody_) {
            body_ += length;
            return;
        }
        head_.append(data, length);
        const std::size_t end = head_.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        inBody_ = true;
        body_ = head_.size() - (end + 4);
        head_.clear();
    }
    // Whether the body came whole: exactly `expected` bytes after the headers.
    bool Is(std::size_t expected) const { return inBody_ && body_ == expected; }

private:
    std::string head_;
    std::size_t body_ = 0;
    bool inBody_ = false;
};

// Bare loops: the same request, every byte read until the server closes.
double RecvDownload(int port, BodyBytes& bytes)
{
    const Clock::time_point start = Clock::now();
    const int socket = ConnectTo(port);
    const std::string request = RequestFor(port);
    send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    static char block[65536];
    // Reads until recv returns 0 (the server closed) or an error.
    for (ssize_t got; (got = recv(socket, block, sizeof block, 0)) > 0;)
        bytes.Add(block, static_cast<std::size_t>(got));
    close(socket);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double SslReadDownload(int port, SSL_CTX* context, BodyBytes& bytes)
{
    const Clock::time_point start = Clock::now();
    const int socket = ConnectTo(port);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, socket);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    // On a failed handshake nothing is read, BodyBytes stays empty and the round fails.
    if (SSL_connect(ssl) == 1) {
        const std::string request = RequestFor(port);
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        static char block[65536];
        for (int got; (got = SSL_read(ssl, block, sizeof block)) > 0;)
            bytes.Add(block, static_cast<std::size_t>(got));
    }
    SSL_free(ssl);
    close(socket);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RunDownloads(benchmark::State& state, bool tls)
{
    DownloadServer server(tls);
    if (!server.IsOpen()) {
        state.SkipWithError("the server did not start");
        return;
    }
    // The client is pointed at the test authority so it trusts the server's issued certificate;
    // the saved settings are put back afterwards.
    GAME::OnlineConfig settings = GAME::GetOnlineConfig();
    const GAME::OnlineConfig saved = settings;
    settings.caFile = server.AuthorityFile();
    GAME::SetOnlineConfig(settings);
    GAME::HttpInitialize();
    // The bare side gets the same floor of TLS 1.2 and the same peer check, so both sides do
    // comparable handshakes.
    SSL_CTX* bare = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(bare, TLS1_2_VERSION);
    SSL_CTX_set_verify(bare, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(bare, server.AuthorityFile().c_str(), nullptr);

    const std::string url = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.Port()) + "/";
    // The sides take turns; each fails its round unless the whole body came.
    LongestPoll longest;
    // Side a is the client and side b the bare loop, which is how aSeconds and bSeconds are read
    // below.
    const auto clientSide = [&] { return ClientDownload(url, longest); };
    const auto bareSide = [&] {
        BodyBytes bytes;
        const double seconds = tls ? SslReadDownload(server.Port(), bare, bytes) : RecvDownload(server.Port(), bytes);
        return bytes.Is(kBodyBytes) ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a download failed", clientSide, bareSide);
    // Teardown runs before result is checked, so a failed run still restores the client state and
    // the online settings.
    SSL_CTX_free(bare);
    GAME::HttpShutdown();
    GAME::TlsClientContext::Reset();
    GAME::SetOnlineConfig(saved);

    if (!result)
        return;
    // E.g. a median of 0.5 s for 32 MiB reports 64 MiB per second.
    const double megabytes = double(kBodyBytes) / (1024.0 * 1024.0);
    state.counters[tls ? "https_MiB_per_s" : "http_MiB_per_s"] = megabytes / result->aSeconds;
    state.counters[tls ? "ssl_read_MiB_per_s" : "recv_MiB_per_s"] = megabytes / result->bSeconds;
    GAME::Bench::ReportPaired(state, *result, tls ? "https" : "http", tls ? "ssl_read" : "recv");
    state.counters["longest_poll_ms"] = longest.wall * 1000.0;
    state.counters["longest_poll_cpu_ms"] = longest.cpu * 1000.0;
}

void BM_HttpDownloadVsRecv(benchmark::State& state)
{
    RunDownloads(state, false);
}
BENCHMARK(BM_HttpDownloadVsRecv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HttpsDownloadVsSslRead(benchmark::State& state)
{
    RunDownloads(state, true);
}
BENCHMARK(BM_HttpsDownloadVsSslRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
