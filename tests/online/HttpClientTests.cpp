// The HTTP client against the project's server, over plain HTTP and over TLS: statuses, body
// framing, redirects, the request's bytes and the failures of a secure connection.
#include "HttpTestSupport.h"

#include "OnlineServers/HttpServerThread.h"

#include <openssl/ssl.h>

#include <map>

namespace GAME {
namespace {

using TestSupport::HttpOutcome;
using TestSupport::HttpsCertificates;
using Tools::HttpServer;

// Has no fixture server: each failure case builds its own server with the settings under test.
class HttpsTest : public TestSupport::HttpTestBase {};

// The bool parameter picks plain HTTP (false) or TLS (true), so every case runs over both
// transports against one server built to match.
class HttpClientTest : public TestSupport::HttpTestBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        HttpTestBase::SetUp();
        // The server is built for the transport this run uses, so UrlOf's scheme and the server
        // agree.
        server = std::make_unique<HttpServer>(ServerSettings(Tls()));
        ASSERT_TRUE(server->IsOpen());
    }

    bool Tls() const { return GetParam(); }
    std::string UrlOf(const std::string& path) const { return Url(*server, Tls(), path); }

    // Starts a non-blocking request, which must return a positive id. Run then drives server and
    // client until the outcome is done, and the completion callback must fire exactly once.
    HttpOutcome Get(const std::string& path)
    {
        HttpOutcome outcome;
        EXPECT_GT(HttpGet(UrlOf(path).c_str(), false, &HttpOutcome::OnCompleted, &outcome), 0);
        Run(*server, outcome);
        EXPECT_EQ(outcome.completions, 1) << path;
        return outcome;
    }
    // Like Get, but also takes the progress callback and caller headers. The request test shows
    // these headers are appended after the client's own lines.
    HttpOutcome Stream(const std::string& path, const char* headers = nullptr)
    {
        HttpOutcome outcome;
        EXPECT_GT(HttpStream(UrlOf(path).c_str(), headers, false, &HttpOutcome::OnProgress, &HttpOutcome::OnCompleted,
                             &outcome),
                  0);
        Run(*server, outcome);
        EXPECT_EQ(outcome.completions, 1) << path;
        return outcome;
    }
    // Answers each path with its raw reply, written as the piece size says.
    void Serve(std::map<std::string, std::string> replies, std::size_t pieceBytes = 0)
    {
        // The map is moved into the handler. Any target that is not in it gets a 404, and
        // pieceBytes 0 sends a reply whole while 1 sends it byte by byte.
        server->SetHandler([replies = std::move(replies), pieceBytes](const HttpServer::Request& request) {
            const auto found = replies.find(request.target);
            HttpServer::Reply reply = found != replies.end() ? HttpServer::Reply{found->second} : HttpServer::Reply::Status(404);
            reply.pieceBytes = pieceBytes;
            return reply;
        });
    }

    std::unique_ptr<HttpServer> server;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpClientTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

TEST_P(HttpClientTest, StatusTable)
{
    struct Case {
        int status;
        std::string extraHeaders;
        int result;
    };
    const Case cases[] = {
        {200, "", 0}, {204, "", 0}, {301, "", 7}, {302, "", 7}, {401, "", 9}, {403, "", 10}, {404, "", 11},
        {410, "", 11}, {418, "", 8},  {500, "", 12}, {503, "", 12},
    };
    server->SetHandler([](const HttpServer::Request& request) {
        // The status comes from the target after its leading slash: "/404" answers 404 and is
        // expected to give result 11.
        return HttpServer::Reply::Status(std::stoi(request.target.substr(1)), "body");
    });
    for (const Case& test : cases) {
        const HttpOutcome outcome = Get("/" + std::to_string(test.status));
        EXPECT_EQ(outcome.result, test.result) << test.status;
        // Only replies below 300 have their body checked.
        if (test.status < 300) {
            EXPECT_EQ(outcome.body, "body");
        }
    }
}

TEST_P(HttpClientTest, FramingTableWholeAndByteByByte)
{
    struct Case {
        const char* path;
        std::string reply;
        int result;
        const char* body;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // A short body gives 15, and extra bytes past Content-Length are dropped with result 0. An
    // oversized length gives 16, a malformed length gives 7, and chunk extensions are skipped. A
    // missing final chunk gives 15, a body with no length runs to the close, and a 100 Continue is
    // passed over.
    const Case cases[] = {
        {"/exact", ok + "Content-Length: 5\r\n\r\nhello", 0, "hello"},
        {"/short", ok + "Content-Length: 9\r\n\r\nhello", 15, "hello"},
        {"/long", ok + "Content-Length: 3\r\n\r\nhello", 0, "hel"},
        {"/too-big", ok + "Content-Length: 9223372036854775807\r\n\r\nhello", 16, ""},
        {"/not-a-number", ok + "Content-Length: 5x\r\n\r\nhello", 7, ""},
        {"/chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0, "hello"},
        {"/chunks", ok + "Transfer-Encoding: chunked\r\n\r\n3;name=value\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n", 0, "hello"},
        {"/chunked-cut", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 15, "hello"},
        {"/until-close", ok + "\r\nhello", 0, "hello"},
        {"/continue", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello", 0, "hello"},
        {"/not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 11, "gone"},
    };
    // Each table runs twice, with whole replies and then byte by byte; Serve replaces the handler
    // each time.
    for (const std::size_t piece : {std::size_t(0), std::size_t(1)}) {
        std::map<std::string, std::string> replies;
        for (const Case& test : cases)
            replies[test.path] = test.reply;
        Serve(replies, piece);
        for (const Case& test : cases) {
            const HttpOutcome memory = Get(test.path);
            EXPECT_EQ(memory.result, test.result) << test.path << (piece != 0 ? " byte by byte" : "");
            EXPECT_EQ(memory.body, test.body) << test.path;
            const HttpOutcome streamed = Stream(test.path);
            EXPECT_EQ(streamed.result, test.result) << test.path;
            EXPECT_EQ(streamed.body, test.body) << test.path;
        }
    }
}

// Over TLS a close counts as the end of a body only with the server's close_notify before it: a
// bare TCP close may be an attacker's cut. A body whose end is marked needs no notice.
TEST_P(HttpClientTest, ABareCloseCutsABodyThatRunsToTheCloseOverTls)
{
    struct Case {
        const char* path;
        std::string reply;
        bool notifyClose;
        int result;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Only the TLS run with no close notice expects 15; the streamed body is still "hello" in
    // every case.
    const Case cases[] = {
        {"/until-close", ok + "\r\nhello", true, 0},
        {"/until-bare-close", ok + "\r\nhello", false, Tls() ? 15 : 0},
        {"/length", ok + "Content-Length: 5\r\n\r\nhello", false, 0},
        {"/chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, 0},
        {"/short", ok + "Content-Length: 9\r\n\r\nhello", false, 15},
    };
    server->SetHandler([&cases](const HttpServer::Request& request) {
        for (const Case& test : cases) {
            if (request.target == test.path) {
                HttpServer::Reply reply{test.reply};
                reply.notifyClose = test.notifyClose;
                return reply;
            }
        }
        return HttpServer::Reply::Status(404);
    });
    for (const Case& test : cases) {
        const HttpOutcome memory = Get(test.path);
        EXPECT_EQ(memory.result, test.result) << test.path;
        const HttpOutcome streamed = Stream(test.path);
        EXPECT_EQ(streamed.result, test.result) << test.path;
        EXPECT_EQ(streamed.body, "hello") << test.path;
    }
}

TEST_P(HttpClientTest, ProgressReportsEachStateThenTheBody)
{
    Serve({{"/file", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world"}});
    const HttpOutcome outcome = Stream("/file");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.body, "hello world");
    // The state list over TLS has 2 added, and 4 appears in neither run.
    const std::vector<int> expected = Tls() ? std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8} : std::vector<int>{0, 1, 3, 5, 6, 7, 8};
    EXPECT_EQ(outcome.states, expected) << "state 4 is never entered";
    EXPECT_EQ(outcome.total, 11);
    EXPECT_EQ(outcome.received, 11);
    EXPECT_EQ(outcome.framing, HTTP_FRAMING_LENGTH);
}

TEST_P(HttpClientTest, TheRequestAsTheServerReadIt)
{
    // The space in "/a file" reaches the server as '+', so only "/a+file" is served.
    Serve({{"/a+file", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    EXPECT_EQ(Get("/a file").result, 0);
    EXPECT_EQ(Stream("/a file", "X-Extra: 1\r\nUser-Agent: Game/1.0\r\n").result, 0);
    const std::vector<HttpServer::Request> requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n";
    // With no caller headers, the client sends its own User-Agent line. With caller headers, that
    // line is absent and the caller's lines follow Expect unchanged.
    EXPECT_EQ(requests[0].raw, "GET /a+file HTTP/1.1\r\n" + host +
                                   "User-Agent: OnlineHTTP/1.0\r\nConnection: close\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(requests[1].raw, "GET /a+file HTTP/1.1\r\n" + host +
                                   "Connection: close\r\nExpect: 100-continue\r\nX-Extra: 1\r\nUser-Agent: Game/1.0\r\n\r\n");
}

TEST_P(HttpClientTest, RedirectsElevenFollowedTheTwelfthRefused)
{
    // "/hop/N" sends the client on to "/hop/N-1"; "/hop/0" answers.
    server->SetHandler([](const HttpServer::Request& request) {
        const int left = std::stoi(request.target.substr(5));
        if (left == 0)
            return HttpServer::Reply::Status(200, "arrived");
        // The statuses alternate between 301 and 302, so both redirect kinds are followed along
        // one chain.
        return HttpServer::Reply::Redirect(left % 2 == 0 ? 301 : 302, "/hop/" + std::to_string(left - 1));
    });
    const HttpOutcome eleven = Get("/hop/11");
    EXPECT_EQ(eleven.result, 0);
    EXPECT_EQ(eleven.body, "arrived");
    // From "/hop/12", twelve requests (hop/12 to hop/1) reach the server, and the twelfth redirect
    // is refused with result 11. With the eleven-hop run, that gives 24 requests.
    EXPECT_EQ(Get("/hop/12").result, 11);
    EXPECT_EQ(server->Requests().size(), 12u + 12u);
}

TEST_P(HttpClientTest, RedirectsKeepTheSchemeAndNeverLeaveTls)
{
    const std::string absolute = Url(*server, Tls(), "/target");
    const std::string plainTwin = Url(*server, false, "/target");
    server->SetHandler([&](const HttpServer::Request& request) {
        if (request.target == "/relative")
            return HttpServer::Reply::Redirect(302, "/target");
        if (request.target == "/absolute")
            return HttpServer::Reply::Redirect(307, absolute);
        if (request.target == "/to-plain")
            return HttpServer::Reply::Redirect(302, plainTwin);
        if (request.target == "/control")
            return HttpServer::Reply::Redirect(302, "/tar\x01get");
        return HttpServer::Reply::Status(200, "target");
    });
    EXPECT_EQ(Get("/relative").body, "target");
    EXPECT_EQ(Get("/absolute").body, "target");
    // A Location holding a control byte gives result 7.
    EXPECT_EQ(Get("/control").result, 7);
    if (Tls()) {
        const std::size_t before = server->Requests().size();
        // Over TLS a redirect to plain HTTP ends with 17, and the count shows only the /to-plain
        // request arrived.
        EXPECT_EQ(Get("/to-plain").result, 17);
        EXPECT_EQ(server->Requests().size(), before + 1) << "nothing is asked over plain HTTP";
    }
}

TEST_P(HttpClientTest, MemoryBodiesAreCapped)
{
    // One byte over the cap; "/fits" drops that byte to land exactly on it.
    const std::string big(HttpConnection::kMaxMemoryBody + 1, 'b');
    Serve({{"/announced", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big},
           {"/unannounced", "HTTP/1.1 200 OK\r\n\r\n" + big},
           {"/fits", "HTTP/1.1 200 OK\r\n\r\n" + big.substr(1)}});
    // An announced length over the cap and an unannounced body that grows past it both give 16.
    EXPECT_EQ(Get("/announced").result, 16);
    EXPECT_EQ(Get("/unannounced").result, 16);
    EXPECT_EQ(Get("/fits").body.size(), HttpConnection::kMaxMemoryBody);
    EXPECT_EQ(Stream("/unannounced").body.size(), big.size()) << "streams have no cap";
}

TEST_P(HttpClientTest, ClosedPortAndUnknownHost)
{
    const int port = server->Port();
    // Freeing the server leaves its port closed, so the connect is expected to give 6.
    server.reset(); // nothing listens there now
    HttpOutcome closed;
    const std::string scheme = Tls() ? "https://" : "http://";
    ASSERT_GT(HttpGet((scheme + "127.0.0.1:" + std::to_string(port) + "/").c_str(), false, &HttpOutcome::OnCompleted, &closed), 0);
    // Up to 1000 polls are allowed for the refusal to arrive; the unknown host gets 10 polls and
    // port 0 only one.
    for (int i = 0; i < 1000 && !closed.Done(); ++i)
        HttpPoll();
    EXPECT_EQ(closed.result, 6);

    HttpOutcome unknown;
    ASSERT_GT(HttpGet((scheme + "no-such-host.invalid/").c_str(), false, &HttpOutcome::OnCompleted, &unknown), 0);
    for (int i = 0; i < 10 && !unknown.Done(); ++i)
        HttpPoll();
    EXPECT_EQ(unknown.result, 4);

    HttpOutcome badPort;
    ASSERT_GT(HttpGet((scheme + "127.0.0.1:0/").c_str(), false, &HttpOutcome::OnCompleted, &badPort), 0);
    HttpPoll();
    EXPECT_EQ(badPort.result, 3);
    // An empty or null URL is refused at the call with -1, and no request is started.
    EXPECT_EQ(HttpGet("", false, &HttpOutcome::OnCompleted, &badPort), -1);
    EXPECT_EQ(HttpGet(nullptr, false, &HttpOutcome::OnCompleted, &badPort), -1);
}

TEST_P(HttpClientTest, BlockingRequestsRunToTheirEnd)
{
    Serve({{"/file", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"}});
    // The server runs on its own thread because the blocking call does not return until the
    // request ends.
    Tools::HttpServerThread serving(*server);
    HttpOutcome outcome;
    // A blocking request returns 0 rather than an id; its callback has already run and no request
    // is left open.
    EXPECT_EQ(HttpGet(UrlOf("/file").c_str(), true, &HttpOutcome::OnCompleted, &outcome), 0);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.body, "done");
    EXPECT_EQ(HttpOpenRequestCount(), 0);
}

TEST(HttpEngineChoiceTest, SetEngineRules)
{
    // A plain TEST has no fixture, so it initializes and shuts down the client itself. The
    // requests are never polled and so stay open.
    HttpInitialize();
    HttpOutcome plain;
    HttpOutcome secure;
    const int plainId = HttpGet("http://127.0.0.1:1/", false, &HttpOutcome::OnCompleted, &plain);
    const int secureId = HttpGet("https://127.0.0.1:1/", false, &HttpOutcome::OnCompleted, &secure);
    // The expected values: a plain request with engine 0 gives 1, a secure one with 0 gives 0, a
    // secure one with 1 gives 1, and a plain one with 2 gives 0.
    EXPECT_EQ(SSLSetEngine(plainId, 0), 1) << "the engine already set";
    EXPECT_EQ(SSLSetEngine(secureId, 0), 0) << "https cannot go without";
    EXPECT_EQ(SSLSetEngine(secureId, 1), 1);
    EXPECT_EQ(SSLSetEngine(plainId, 2), 0);
    EXPECT_EQ(SSLSetEngine(plainId + 1, 0), 0) << "no such request";
    HttpShutdown();
    // After shutdown the request ids are gone, and neither callback has run.
    EXPECT_EQ(SSLSetEngine(plainId, 0), 0) << "freed by the shut-down";
    EXPECT_EQ(plain.completions + secure.completions, 0);
}

// Failures of a secure connection, each ending with result 17 before any request is sent.
TEST_F(HttpsTest, FailureTable)
{
    const HttpsCertificates& certificates = HttpsCertificates::Get();
    struct Case {
        const char* name;
        HttpServer::Settings settings;
        std::string answer; // for servers that answer whatever arrives
    };
    // Builds TLS settings that use the given certificate files, with maxVersion passed on as the
    // highest TLS version allowed.
    const auto tls = [](const TestSupport::TestCertificates::Files& files, int maxVersion = 0) {
        HttpServer::Settings settings = ServerSettings(true, &files);
        settings.maxTlsVersion = maxVersion;
        return settings;
    };
    // The immediately called lambda yields settings for a server that answers any bytes it reads
    // with the case's fixed answer.
    const auto answering = [] {
        HttpServer::Settings settings;
        settings.mode = HttpServer::Mode::AnswerAny;
        return settings;
    }();
    const Case cases[] = {
        {"untrusted authority", tls(certificates.untrusted), ""},
        {"another host's certificate", tls(certificates.otherHost), ""},
        {"expired certificate", tls(certificates.expired), ""},
        {"TLS 1.0 only", tls(certificates.good, TLS1_VERSION), ""},
        {"plain HTTP server", answering, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
        {"alert during the handshake", answering, std::string("\x15\x03\x03\x00\x02\x02\x28", 7)},
    };
    for (const Case& test : cases) {
        HttpServer server(test.settings);
        ASSERT_TRUE(server.IsOpen()) << test.name;
        server.SetHandler([&](const HttpServer::Request&) { return HttpServer::Reply{test.answer, 0, 0, false}; });
        HttpOutcome outcome;
        ASSERT_GT(HttpGet(Url(server, true, "/").c_str(), false, &HttpOutcome::OnCompleted, &outcome), 0);
        Run(server, outcome);
        EXPECT_EQ(outcome.result, 17) << test.name;
        // For the certificate and version cases, the handshake fails before any request reaches
        // the server.
        if (test.answer.empty()) {
            EXPECT_TRUE(server.Requests().empty()) << test.name;
        }
    }

    // The same client gets through to a good server, naming it by SNI when it has a name.
    HttpServer good(ServerSettings(true));
    good.SetHandler([](const HttpServer::Request&) { return HttpServer::Reply::Status(200, "secure"); });
    for (const char* host : {"127.0.0.1", "localhost"}) {
        HttpOutcome outcome;
        ASSERT_GT(HttpGet(Url(good, true, "/", host).c_str(), false, &HttpOutcome::OnCompleted, &outcome), 0);
        Run(good, outcome);
        EXPECT_EQ(outcome.result, 0) << host;
        EXPECT_EQ(outcome.body, "secure") << host;
    }
    const std::vector<HttpServer::Request> requests = good.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // An IP address is never sent as an SNI name; "localhost" is.
    EXPECT_EQ(requests[0].serverName, "") << "an address is not sent as a name";
    EXPECT_EQ(requests[1].serverName, "localhost");
}

} // namespace
} // namespace GAME
