// The project's own servers as a game meets them: the reporting master with many real reporting
// instances under the test clock, and the HTTP server with a plain client.
#include "QueryReportFixture.h"

#include "OnlineServers/HttpServer.h"
#include "OnlineServers/ListMaster.h"

#include "online/browser/MasterList.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::FakeGame;
using Tools::HttpServer;
using Tools::ReportingMaster;

// The game name and key are given alike to both masters' settings, to every reporting instance and
// to the list client in Listed.
constexpr const char* kGame = "kerravelon";
constexpr const char* kSecret = "gT4qZp";

// The reporting and list masters with the games' reporting instances, polled in turn.
class ProjectMasterTest : public ::testing::Test {
protected:
    // Both masters share `table`: the reporting master fills it, and the list master, also given
    // the reporting master, serves list requests from it. The online config is then pointed at
    // both masters' loopback ports, so instances and clients created afterwards reach them.
    // ScopedOnlineConfig puts the earlier config back when the fixture goes.
    void SetUp() override
    {
        ReportingMaster::Settings reportingSettings;
        reportingSettings.games[kGame] = kSecret;
        // With no log kept, Log() must stay empty; the first test checks this after 1200 servers
        // have reported.
        reportingSettings.keepLog = false;
        master = std::make_unique<ReportingMaster>(table, reportingSettings);
        Tools::ListMaster::Settings listSettings;
        listSettings.games[kGame] = kSecret;
        lister = std::make_unique<Tools::ListMaster>(table, master.get(), listSettings);
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(master->IsOpen());
        ASSERT_TRUE(lister->IsOpen());
        OnlineConfig& settings = config.Edit();
        settings.masterHost = "127.0.0.1";
        settings.masterPort = master->Port();
        settings.listMasterHost = "127.0.0.1";
        settings.listMasterPort = lister->Port();
        config.Apply(settings);
    }
    void TearDown() override
    {
        // Only instances that started were recorded, so each one stopped here was really started.
        // Any block an instance still held would fail the leak check that runs when the test ends.
        for (QueryReportInstance* instance : instances)
            QueryReportStop(instance);
    }

    void StartInstances(int count)
    {
        // A failed start ends this helper through ASSERT_EQ, keeping the instances started so far.
        // The FakeGame callbacks get `&game`; the tests read the errors collected there.
        for (int i = 0; i < count; ++i) {
            QueryReportInstance* instance = nullptr;
            ASSERT_EQ(QueryReportStart(&instance, "127.0.0.1", 0, kGame, kSecret, true, false, &FakeGame::ServerKey,
                                       &FakeGame::PlayerKey, &FakeGame::TeamKey, &FakeGame::KeyList,
                                       &FakeGame::Count, &FakeGame::Error, &game),
                      QR_START_OK);
            instances.push_back(instance);
        }
    }
    // One second of the servers' lives: each reports (all before the master reads), the master
    // answers, each answers back, the master reads.
    void Second()
    {
        // The clock moves only after both rounds, so a whole report-challenge-answer exchange
        // falls within one test-clock tick. The loops built on Second count simulated seconds, not
        // wall time.
        for (int half = 0; half < 2; ++half) {
            for (QueryReportInstance* instance : instances)
                QueryReportPoll(instance);
            master->Poll();
        }
        clock.Advance(1000);
    }
    // Counts the table's servers that carry the verified flag. A server that has reported but not
    // answered is in the table and is not counted.
    int Verified() const
    {
        int verified = 0;
        for (const Tools::ReportedServer& server : table.Servers())
            verified += server.verified ? 1 : 0;
        return verified;
    }
    // How many servers a client's list request gets.
    int Listed()
    {
        // A new client each call, so a later call sees the list as it is then. The list master and
        // the client are polled in turn for at most 5000 rounds, until the client leaves
        // kReceiving. ServerCount is read whatever state the client ended in.
        std::unique_ptr<MasterList> list = MasterList::Create(kGame, kGame, kSecret, 1, true, nullptr, nullptr);
        EXPECT_EQ(list->Request("\\hostname", "", 0, 0), ML_OK);
        for (int i = 0; i < 5000 && list->GetState() == MasterList::kReceiving; ++i) {
            lister->Poll();
            EXPECT_EQ(list->Poll(), ML_OK);
        }
        return list->ServerCount();
    }

    // Constructed first, so the masters and every instance see the test clock from its start of
    // 5000000 ms.
    TestSupport::OnlineClock clock;
    TestSupport::ScopedOnlineConfig config;
    Tools::ReportedServerTable table;
    std::unique_ptr<ReportingMaster> master;
    // Declared after `table` and `master`, whose addresses it holds, so it is destroyed before
    // them.
    std::unique_ptr<Tools::ListMaster> lister;
    FakeGame game;
    std::vector<QueryReportInstance*> instances;
};

TEST_F(ProjectMasterTest, TwelveHundredServersStartedAtOnceAreListedAndExpireAfterTheyStop)
{
    constexpr int kServers = 1200;
    // Each reporting instance needs a socket, with room left for the masters and the client: 1200
    // + 200 = 1400. The soft limit is raised to that if the hard limit allows it. Otherwise the
    // test is skipped.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < kServers + 200) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, kServers + 200);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < kServers + 200)
        GTEST_SKIP() << "this process may not open a socket per server";
    StartInstances(kServers);
    // Stops once all 1200 are verified, or after 60 simulated seconds.
    for (int second = 0; second < 60 && Verified() < kServers; ++second)
        Second();
    EXPECT_EQ(Verified(), kServers) << "within 60 s";
    EXPECT_EQ(Listed(), kServers);
    EXPECT_TRUE(game.errors.empty()) << "no server went without its challenge";
    EXPECT_TRUE(master->Log().empty()) << "a master that keeps no log keeps no datagram";

    // The servers stop without a word (a crash, a cut cable): the master forgets each once the
    // expiry has passed since it last heard from it.
    const std::uint32_t expiry = ReportingMaster::Settings().expiryMs;
    // From here the instances stay open but are never polled, so the master hears nothing more
    // from them. Their last reports came at least a second before `stopped`, because Second
    // advances the clock after its polls. That is why forgetting up to 2 s before the expiry is
    // accepted below.
    const std::uint32_t stopped = clock.Now();
    // 500 ms per master poll. The loop ends when the table is empty, or 2 s past the expiry.
    while (!table.Servers().empty() && clock.Now() - stopped <= expiry + 2000) {
        clock.Advance(500);
        master->Poll();
    }
    EXPECT_TRUE(table.Servers().empty());
    EXPECT_GE(clock.Now() - stopped, expiry - 2000) << "not before the expiry";
    EXPECT_LE(clock.Now() - stopped, expiry + 1000);
    EXPECT_EQ(Listed(), 0);
}

// A server whose challenges were all lost has given up asking; its later heartbeats and
// keep-alives show the master it is still unverified, and the master challenges it again.
TEST_F(ProjectMasterTest, AServerThatMissedItsChallengesIsChallengedAgain)
{
    // The master answers nothing in this mode. After 35 s the single instance has reported exactly
    // one error and is still unverified.
    master->SetMode(ReportingMaster::Mode::Silent);
    StartInstances(1);
    for (int second = 0; second < 35; ++second)
        Second();
    ASSERT_EQ(game.errors.size(), 1u) << "the server stopped waiting for a challenge";
    EXPECT_EQ(Verified(), 0);
    master->SetMode(ReportingMaster::Mode::Normal);
    // Up to 25 more simulated seconds with a master that answers; the loop stops at the first
    // verification.
    for (int second = 0; second < 25 && Verified() == 0; ++second)
        Second();
    EXPECT_EQ(Verified(), 1) << "by its next keep-alive, 20 s after its last heartbeat";
    EXPECT_EQ(Listed(), 1);
}

// A plain client of the HTTP server: sends the bytes and reads until the server closes.
class HttpServerTest : public ::testing::Test {
protected:
    // A 200 ms idle timeout keeps IdleConnectionsAreClosed short. Each request that reaches the
    // handler increments `handled` and gets 200 with "version " plus its target. For "/version"
    // that body is 16 bytes.
    HttpServerTest()
    {
        HttpServer::Settings settings;
        settings.idleTimeoutMs = 200;
        server = std::make_unique<HttpServer>(settings);
        server->SetHandler([this](const HttpServer::Request& request) {
            ++handled;
            return HttpServer::Reply::Status(200, "version " + request.target);
        });
    }

    // The whole answer, or what came before the rounds ran out (then `closed` is false).
    std::string Exchange(const std::string& request, bool& closed)
    {
        // Server and client share this thread. Each round polls the server, sends what is left of
        // the request, and does one recv. Only a recv of 0 bytes, an orderly close, sets `closed`.
        // A negative return leaves it false and the loop goes on until the 3 s wall-clock
        // deadline.
        SocketHandle client = SocketHandle::OpenTcp();
        const sockaddr_in to = TestSupport::Loopback(server->Port());
        connect(client.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::string answer;
        std::size_t sent = 0;
        closed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            server->Poll();
            if (sent < request.size()) {
                const ssize_t wrote = send(client.Get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
                sent += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
            }
            char block[4096];
            const ssize_t got = recv(client.Get(), block, sizeof block, 0);
            if (got > 0)
                answer.append(block, static_cast<std::size_t>(got));
            closed = got == 0;
            // Sleeps 1 ms between rounds; with no descriptors, poll only waits.
            poll(nullptr, 0, 1);
        }
        return answer;
    }

    std::unique_ptr<HttpServer> server;
    int handled = 0;
};

TEST_F(HttpServerTest, MethodsAndLineEnds)
{
    const std::string body = "version /version";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
        int handled;
    };
    // Each case uses a new connection and must end with the server closing it. POST and a missing
    // request line are answered without calling the handler, so `handled` stays 0 for them.
    const Case cases[] = {
        {"GET", "GET /version HTTP/1.1\r\nHost: a\r\n\r\n", head + body, 1},
        {"HEAD: the head alone", "HEAD /version HTTP/1.1\r\nHost: a\r\n\r\n", head, 1},
        {"bare line feeds", "GET /version HTTP/1.1\nHost: a\n\n", head + body, 1},
        {"POST", "POST /version HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody",
         "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nAllow: GET, HEAD\r\n\r\n", 0},
        {"no request line", "\r\n\r\n", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 0},
    };
    for (const Case& test : cases) {
        handled = 0;
        bool closed = false;
        EXPECT_EQ(Exchange(test.request, closed), test.answer) << test.name;
        EXPECT_TRUE(closed) << test.name;
        EXPECT_EQ(handled, test.handled) << test.name;
    }
}

TEST_F(HttpServerTest, IdleConnectionsAreClosed)
{
    // Two idle connections: one sends nothing, the other a request without its final blank line.
    // Each must be closed after the 200 ms idle time, with no answer and no handler call, and
    // leave no connection open.
    for (const std::string& request : {std::string(), std::string("GET /version HTTP/1.1\r\nHost: a\r\n")}) {
        bool closed = false;
        EXPECT_EQ(Exchange(request, closed), "");
        EXPECT_TRUE(closed) << "after the idle time, with " << request.size() << " bytes of a request";
        EXPECT_EQ(server->OpenConnections(), 0);
    }
    EXPECT_EQ(handled, 0);
}

} // namespace
} // namespace GAME
