// Hostile servers on the test clock: each ends within its deadline with its result, and requests
// freed from inside their own callbacks, by a shut-down or by a stale id leave nothing behind
// (these run under AddressSanitizer).
#include "HttpTestSupport.h"

namespace GAME {
namespace {

using TestSupport::HttpOutcome;
using Tools::HttpServer;

// Adds a clock to the base fixture; the deadline cases read it with Now and move it with Advance
// from inside the poll loop.
class HttpHostileTest : public TestSupport::HttpTestBase {
protected:
    TestSupport::OnlineClock clock;
};

// Each case gets a fresh server, one GET of /loop and a poll loop that moves the test clock 10 ms
// a round; the request must end with the case's result code, inside its bound, and leave no
// request record open.
TEST_F(HttpHostileTest, EachEndsInTimeWithItsResult)
{
    // One hostile server: its mode, the handler that builds its reply (null when the server gets
    // no handler), the result the completed callback must report, and the most test-clock time the
    // request may take.
    struct Case {
        const char* name;
        bool tls;
        HttpServer::Mode mode;
        std::function<HttpServer::Reply(const HttpServer::Request&)> answer;
        int result;
        std::uint32_t withinMs; // on the test clock
    };
    // The status line alone, with no blank line after it; each handler appends its own headers and
    // so decides whether the head ever ends.
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // The first, second and last bounds are the fixture's idle, header and connect deadlines
    // (3000, 5000 and 2000 ms) plus 200 ms; the three 1000 ms bounds lie below every fixture
    // deadline, so those cases must end from what the bytes say.
    const Case cases[] = {
        {"a stall after connect", false, HttpServer::Mode::Silent, nullptr, 5, 3200},
        {"headers a byte a second", false, HttpServer::Mode::Serve,
         [&](const HttpServer::Request&) {
             // The header line is never finished, so the head cannot complete and the 5200 ms
             // bound can only be met by the client giving up on it.
             return HttpServer::Reply{ok + "X-Slow: " + std::string(100, 'z'), 1, 1000, false};
         },
         5, 5200},
        {"endless headers", false, HttpServer::Mode::Serve,
         [&](const HttpServer::Request&) {
             // Adds 72-byte filler lines until the head passes 200000 bytes (2778 of them after
             // the 17-byte status line), with no blank line, so the head never ends by itself; the
             // parser table expects the same result for a head past 64 KiB.
             std::string headers = ok;
             while (headers.size() < 200000)
                 headers += "X-Filler: " + std::string(60, 'f') + "\r\n";
             return HttpServer::Reply{headers, 0, 0, false};
         },
         7, 1000},
        {"a 20-digit chunk size", false, HttpServer::Mode::Serve,
         [&](const HttpServer::Request&) {
             // The chunk size is 2^64, one past the largest unsigned 64-bit value.
             return HttpServer::Reply{ok + "Transfer-Encoding: chunked\r\n\r\n18446744073709551616\r\nxx", 0, 0, false};
         },
         7, 1000},
        {"Content-Length 2^63 - 1", false, HttpServer::Mode::Serve,
         [&](const HttpServer::Request&) {
             // 2^63 - 1 is the largest signed 64-bit value; the parser table expects the same
             // result, 16, for it.
             return HttpServer::Reply{ok + "Content-Length: 9223372036854775807\r\n\r\nxx", 0, 0, false};
         },
         16, 1000},
        {"a redirect loop", false, HttpServer::Mode::Serve,
         [&](const HttpServer::Request&) { return HttpServer::Reply::Redirect(302, "/loop"); }, 11, 1000},
        {"a TLS stall", true, HttpServer::Mode::Silent, nullptr, 17, 2200},
    };
    for (const Case& test : cases) {
        HttpServer::Settings settings = ServerSettings(test.tls);
        settings.mode = test.mode;
        // A new server per case, so each case starts against a server that has seen no earlier
        // connection.
        HttpServer server(settings);
        ASSERT_TRUE(server.IsOpen());
        // Silent cases have no handler to set.
        if (test.answer)
            server.SetHandler(test.answer);
        HttpOutcome outcome;
        const std::uint32_t start = clock.Now();
        // Every case asks for /loop, so the redirect case's server sends the client back to the
        // very path it just fetched; the request must be given an id above 0.
        ASSERT_GT(HttpGet(Url(server, test.tls, "/loop").c_str(), false, &HttpOutcome::OnCompleted, &outcome), 0);
        // 100000 rounds of 10 ms allow 1000000 ms of test clock, far past the largest bound of
        // 5200, so a slow case fails on withinMs rather than on the step limit.
        Run(server, outcome, 100000, [&] { clock.Advance(10); });
        EXPECT_EQ(outcome.result, test.result) << test.name;
        // The subtraction is unsigned, so it gives the elapsed test-clock time even if the count
        // wraps between the two readings.
        EXPECT_LE(clock.Now() - start, test.withinMs) << test.name;
        // No record may outlive a finished request, whatever its result.
        EXPECT_EQ(HttpOpenRequestCount(), 0) << test.name;
    }
}

// One streamed GET of a 4 MiB body, polled with no clock, must finish whole and still need several
// polls.
TEST_F(HttpHostileTest, TheBodyStepKeepsToItsBudget)
{
    // A reply larger than one step may read: the poll returns with the request still open.
    const std::string body(4 * 1024 * 1024, 'b');
    HttpServer server(ServerSettings(false));
    server.SetHandler([&](const HttpServer::Request&) { return HttpServer::Reply::Status(200, body); });
    HttpOutcome outcome;
    // The progress callback appends each streamed piece to outcome.body, which the size check
    // below compares.
    ASSERT_GT(HttpStream(Url(server, false, "/").c_str(), nullptr, false, &HttpOutcome::OnProgress,
                         &HttpOutcome::OnCompleted, &outcome),
              0);
    // Kept outside the loop so it holds the number of rounds the request needed.
    int polls = 0;
    for (; polls < 100000 && !outcome.Done(); ++polls) {
        server.Poll();
        HttpPoll();
    }
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.body.size(), body.size());
    // 64 reads of 8 KiB are 512 KiB a step, so a 4 MiB body needs at least 8 steps; asking for
    // more than 4 catches a body read in one go.
    EXPECT_GT(polls, 4) << "at most 64 reads of 8 KiB a step";
}

// Callbacks that end requests. Each records what it saw and aborts at a chosen moment.
struct Aborter {
    int abortId = 0;           // the request to abort (0: the caller's own)
    int atState = -1;          // abort when this state begins
    bool atFirstData = false;  // abort at the first piece of the body
    bool inCompleted = false;  // abort from the completed callback
    int progressCalls = 0;
    int completions = 0;
    bool fired = false;

    // A call with no data marks the start of a state and a call with data is a piece of the body;
    // whichever one the aborter waits for ends the request, and fired keeps it to a single abort.
    static void OnProgress(int id, int state, const char* data, std::int64_t, std::int64_t, std::int64_t, void* param)
    {
        auto* self = static_cast<Aborter*>(param);
        ++self->progressCalls;
        if (!self->fired && ((data == nullptr && state == self->atState) || (data != nullptr && self->atFirstData))) {
            self->fired = true;
            // abortId 0 picks the request whose callback this is.
            HttpAbortRequest(self->abortId != 0 ? self->abortId : id);
        }
    }
    // Counts every completed call, so a count above 0 after an abort shows a callback that
    // followed it; with inCompleted it aborts its own finished request and then the one in
    // abortId.
    static bool OnCompleted(int id, int, char*, std::int64_t, void* param)
    {
        auto* self = static_cast<Aborter*>(param);
        ++self->completions;
        if (self->inCompleted) {
            HttpAbortRequest(id);
            HttpAbortRequest(self->abortId);
        }
        return true;
    }
};

TEST_F(HttpHostileTest, AbortsFromInsideBothCallbacks)
{
    HttpServer server(ServerSettings(true));
    server.SetHandler([](const HttpServer::Request&) {
        return HttpServer::Reply::Status(200, std::string(100000, 'x'));
    });
    const std::string url = Url(server, true, "/");
    // Aborted at a state's start, at the first body piece, and after completion: no completed
    // callback follows an abort, and the record is free at once for the next request.
    for (const int state : {0, 2, 6, 8}) {
        // A fresh aborter for each state; the loop below stops as soon as no request is open.
        Aborter aborter;
        aborter.atState = state;
        ASSERT_GT(HttpStream(url.c_str(), nullptr, false, &Aborter::OnProgress, &Aborter::OnCompleted, &aborter), 0);
        for (int i = 0; i < 20000 && HttpOpenRequestCount() > 0; ++i) {
            server.Poll();
            HttpPoll();
        }
        EXPECT_TRUE(aborter.fired) << state;
        EXPECT_EQ(aborter.completions, 0) << state;
        EXPECT_EQ(HttpOpenRequestCount(), 0) << state;
    }
    Aborter body;
    body.atFirstData = true;
    ASSERT_GT(HttpStream(url.c_str(), nullptr, false, &Aborter::OnProgress, &Aborter::OnCompleted, &body), 0);
    for (int i = 0; i < 20000 && HttpOpenRequestCount() > 0; ++i) {
        server.Poll();
        HttpPoll();
    }
    EXPECT_TRUE(body.fired);
    EXPECT_EQ(body.completions, 0);

    // One request's completed callback aborts itself and another one still running.
    Aborter other;
    // Started on the TLS server, which the loop below never polls, so other is still running when
    // first completes and aborts it.
    const int otherId = HttpStream(url.c_str(), nullptr, false, &Aborter::OnProgress, &Aborter::OnCompleted, &other);
    Aborter first;
    first.inCompleted = true;
    first.abortId = otherId;
    HttpServer quick(ServerSettings(false));
    quick.SetHandler([](const HttpServer::Request&) { return HttpServer::Reply::Status(200, "quick"); });
    // first goes to a second, plain server, the only one the loop polls.
    ASSERT_GT(HttpGet(Url(quick, false, "/").c_str(), false, &Aborter::OnCompleted, &first), 0);
    for (int i = 0; i < 20000 && first.completions == 0; ++i) {
        quick.Poll();
        HttpPoll();
    }
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(other.completions, 0);
    // Zero open requests means both the self-aborted request and the one aborted from its callback
    // were freed.
    EXPECT_EQ(HttpOpenRequestCount(), 0);
}

TEST_F(HttpHostileTest, ShutdownWithRequestsOpen)
{
    // The settings are built in a lambda called at once, since the server takes them at
    // construction.
    HttpServer silent([] {
        HttpServer::Settings settings = ServerSettings(true);
        settings.mode = HttpServer::Mode::Silent;
        return settings;
    }());
    HttpServer slow(ServerSettings(false));
    slow.SetHandler([](const HttpServer::Request&) {
        // The head promises 100 bytes and only 3 follow, so the request stays in its body.
        return HttpServer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", 0, 0, false};
    });
    HttpOutcome handshaking;
    HttpOutcome receiving;
    HttpOutcome looking;
    // A TLS request to the silent server.
    HttpGet(Url(silent, true, "/").c_str(), false, &HttpOutcome::OnCompleted, &handshaking);
    HttpStream(Url(slow, false, "/").c_str(), nullptr, false, &HttpOutcome::OnProgress, &HttpOutcome::OnCompleted,
               &receiving);
    // Polls until the three body bytes have been streamed, leaving that request open mid-body.
    for (int i = 0; i < 2000 && receiving.body.size() < 3; ++i) {
        silent.Poll();
        slow.Poll();
        HttpPoll();
    }
    // Started after the loop and never polled before the shut-down.
    HttpGet("http://127.0.0.1:1/", false, &HttpOutcome::OnCompleted, &looking);
    EXPECT_EQ(receiving.body, "abc");
    EXPECT_EQ(HttpOpenRequestCount(), 3);
    HttpShutdown(); // the fixture's reference: the last one
    EXPECT_EQ(HttpOpenRequestCount(), 0);
    // A poll after the shut-down must deliver no callback for the requests it dropped.
    HttpPoll();
    EXPECT_EQ(handshaking.completions + receiving.completions + looking.completions, 0);
    HttpInitialize(); // for the fixture's own shut-down
}

TEST_F(HttpHostileTest, AShutdownFromACallbackWaitsForThePollToEnd)
{
    HttpServer server(ServerSettings(false));
    server.SetHandler([](const HttpServer::Request&) { return HttpServer::Reply::Status(200, "x"); });
    // Shuts the client down from inside a completed callback, in the middle of HttpPoll.
    struct Stopper {
        static bool OnCompleted(int, int, char*, std::int64_t, void*)
        {
            HttpShutdown();
            return true;
        }
    };
    HttpOutcome other;
    // A second request on the same server shares the polls with the one that shuts the client
    // down.
    HttpStream(Url(server, false, "/").c_str(), nullptr, false, nullptr, &HttpOutcome::OnCompleted, &other);
    ASSERT_GT(HttpGet(Url(server, false, "/").c_str(), false, &Stopper::OnCompleted, nullptr), 0);
    for (int i = 0; i < 20000 && HttpOpenRequestCount() > 0; ++i) {
        server.Poll();
        HttpPoll();
    }
    EXPECT_EQ(HttpOpenRequestCount(), 0);
    // Restarts the client for the fixture's TearDown, as ShutdownWithRequestsOpen does.
    HttpInitialize();
}

TEST_F(HttpHostileTest, AStaleIdNamesNothing)
{
    HttpServer server(ServerSettings(false));
    server.SetHandler([](const HttpServer::Request&) { return HttpServer::Reply::Status(200, "x"); });
    HttpOutcome first;
    // first finishes and frees its record before second starts, so second can take the same
    // record.
    const int firstId = HttpGet(Url(server, false, "/").c_str(), false, &HttpOutcome::OnCompleted, &first);
    Run(server, first);
    ASSERT_EQ(first.result, 0);
    HttpOutcome second;
    const int secondId = HttpGet(Url(server, false, "/").c_str(), false, &HttpOutcome::OnCompleted, &second);
    ASSERT_NE(secondId, firstId);
    // The low ten bits (mask 1023) agree while the whole ids differ, so the bits above them tell
    // the two uses of one record apart.
    EXPECT_EQ(secondId & 1023, firstId & 1023) << "the same record, taken again";
    // Calls with the stale id must leave second untouched: the abort changes nothing and
    // SSLSetEngine returns 0.
    HttpAbortRequest(firstId);
    EXPECT_EQ(SSLSetEngine(firstId, 0), 0);
    Run(server, second);
    EXPECT_EQ(second.result, 0) << "the stale id left the new request alone";
    EXPECT_EQ(second.body, "x");
}

} // namespace
} // namespace GAME
