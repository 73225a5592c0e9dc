// The version check against the project's version service over TLS, after a real availability
// exchange.
#include "HttpTestSupport.h"

#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/HttpServerThread.h"
#include "OnlineServers/VersionService.h"

#include "online/AvailabilityCheck.h"
#include "online/version/VersionCheck.h"
#include "online/version/VersionReply.h"

#include <chrono>

namespace GAME {
namespace {

using TestSupport::HttpOutcome;
using Tools::HttpServer;
using Tools::VersionService;

// The results of one version-check callback. fpFileId starts at -1 so a test can tell it was
// overwritten.
struct VersionAnswer {
    int calls = 0;
    bool newVersion = false;
    bool lockout = false;
    std::u16string name;
    int fpFileId = -1;
    std::u16string url;

    // A plain function whose param is the VersionAnswer given to the query. Assigning name and url
    // to u16string requires both to be non-null.
    static void OnAnswer(bool newVersion, bool lockout, const char16_t* name, int fpFileId, const char16_t* url,
                         void* param)
    {
        auto* answer = static_cast<VersionAnswer*>(param);
        ++answer->calls;
        answer->newVersion = newVersion;
        answer->lockout = lockout;
        answer->name = name;
        answer->fpFileId = fpFileId;
        answer->url = url;
    }
};

class VersionCheckTest : public TestSupport::HttpTestBase {
protected:
    // The version request is aimed at this fixture's server, and availability at the local
    // availability endpoint. Both take effect through config.Apply.
    void SetUp() override
    {
        HttpTestBase::SetUp();
        ASSERT_TRUE(server.IsOpen());
        server.SetHandler([this](const HttpServer::Request& request) { return service.Answer(request); });
        OnlineConfig& settings = config.Edit();
        settings.availabilityHost = "127.0.0.1";
        settings.availabilityPort = availability.Port();
        settings.versionCheckUrl = Url(server, true, "/version");
        config.Apply(settings);
    }
    void TearDown() override
    {
        // This clears the availability result, so each test starts as "never checked", as
        // NothingIsSentUnlessTheServicesAreAvailable needs.
        AvailabilityCheckReset();
        HttpTestBase::TearDown();
    }

    // The availability exchange with the project's endpoint, answered with `status`.
    int CheckAvailability(std::uint32_t status = 0)
    {
        availability.SetStatus(status);
        AvailabilityCheckStartW(u"kerravelon");
        int result = 0;
        // Polls both sides until the check gives a nonzero result. The tests read status 0 as 1,
        // status 1 as 2 and status 2 as 3.
        for (int i = 0; i < 1000 && result == 0; ++i) {
            availability.Poll();
            result = AvailabilityCheckPoll();
        }
        return result;
    }
    VersionAnswer Ask(const char* version = "1.01")
    {
        VersionAnswer answer;
        // Product 10563 and distribution 0, non-blocking. The loop then alternates server and
        // client polling until the callback has run, and the callback must run exactly once.
        EXPECT_TRUE(VersionCheckQuery(10563, version, 0, &VersionAnswer::OnAnswer, false, &answer));
        for (int i = 0; i < 20000 && answer.calls == 0; ++i) {
            server.Poll();
            HttpPoll();
        }
        EXPECT_EQ(answer.calls, 1);
        return answer;
    }

    Tools::AvailabilityServer availability;
    HttpServer server{ServerSettings(true)};
    VersionService service;
};

TEST_F(VersionCheckTest, ReplyTable)
{
    // Every query is refused unless the availability check has succeeded first.
    ASSERT_EQ(CheckAvailability(), 1);
    struct Case {
        const char* name;
        std::string reply;
        bool newVersion;
        bool lockout;
        std::u16string versionName;
        int fpFileId;
        std::u16string url;
    };
    const Case cases[] = {
        {"all keys", "\\newver\\1\\newvername\\1.02\\dlurl\\https://127.0.0.1/p.exe\\lockout\\1\\fpfileid\\7", true, true,
         u"1.02", 7, u"https://127.0.0.1/p.exe"},
        {"keys in another order", "\\fpfileid\\3\\dlurl\\https://h/x\\newver\\2\\newvername\\v", true, false, u"v", 3,
         u"https://h/x"},
        {"only newver", "\\newver\\1", true, false, u"", 0, u""},
        {"no newver but an address", "\\newvername\\1.02\\dlurl\\https://h/x", false, false, u"", 0, u""},
        {"newver 0", "\\newver\\0\\newvername\\1.02\\dlurl\\https://h/x", false, false, u"", 0, u""},
        {"newver not a number", "\\newver\\yes\\dlurl\\https://h/x", false, false, u"", 0, u""},
        {"a 300-character name", "\\newver\\1\\newvername\\" + std::string(300, 'n'), true, false,
         std::u16string(255, u'n'), 0, u""},
        {"UTF-8 in the name", "\\newver\\1\\newvername\\Kerr\xC3\xA4", true, false, u"Kerr\u00E4", 0, u""},
        {"empty reply", "", false, false, u"", 0, u""},
    };
    // One request per case, with the same service returning the next reply.
    for (const Case& test : cases) {
        service.SetReply(test.reply);
        const VersionAnswer answer = Ask();
        EXPECT_EQ(answer.newVersion, test.newVersion) << test.name;
        EXPECT_EQ(answer.lockout, test.lockout) << test.name;
        EXPECT_EQ(answer.name, test.versionName) << test.name;
        EXPECT_EQ(answer.fpFileId, test.fpFileId) << test.name;
        EXPECT_EQ(answer.url, test.url) << test.name;
    }
    // A failed request answers "no new version" too.
    OnlineConfig settings = GetOnlineConfig();
    // The service does not answer this path, so the request fails. The callback still runs once,
    // with no new version and an empty name.
    settings.versionCheckUrl = Url(server, true, "/elsewhere");
    config.Apply(settings);
    service.SetReply("\\newver\\1\\newvername\\1.02");
    const VersionAnswer missing = Ask();
    EXPECT_FALSE(missing.newVersion);
    EXPECT_EQ(missing.name, u"");
}

TEST_F(VersionCheckTest, TheQueryAsTheServiceReadIt)
{
    ASSERT_EQ(CheckAvailability(), 1);
    VersionAnswer answer;
    // The version holds a space, '&', '=' and 'é'. In the target they become %20, %26, %3D and the
    // UTF-8 bytes of é, %C3%A9, so none of them can split the query.
    ASSERT_TRUE(VersionCheckQueryW(10563, u"1.01 beta&x=\u00E9", 4, &VersionAnswer::OnAnswer, false, &answer));
    for (int i = 0; i < 20000 && answer.calls == 0; ++i) {
        server.Poll();
        HttpPoll();
    }
    const std::vector<HttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target,
              "/version?productid=10563&versionuniqueid=1.01%20beta%26x%3D%C3%A9&distid=4&gamename=kerravelon");
    // The service decodes the query back, so the value must match the UTF-8 of the original.
    const std::map<std::string, std::string> query = service.LastQuery();
    EXPECT_EQ(query.at("versionuniqueid"), "1.01 beta&x=\xC3\xA9");
    EXPECT_EQ(query.at("gamename"), "kerravelon") << "the name the availability check was started with";
}

TEST_F(VersionCheckTest, NothingIsSentUnlessTheServicesAreAvailable)
{
    VersionAnswer answer;
    // The query is refused when never checked (no result), when refused (result 2) and under
    // maintenance (result 3), even when blocking.
    EXPECT_FALSE(VersionCheckQuery(10563, "1.01", 0, &VersionAnswer::OnAnswer, false, &answer)) << "never checked";
    ASSERT_EQ(CheckAvailability(1), 2);
    EXPECT_FALSE(VersionCheckQuery(10563, "1.01", 0, &VersionAnswer::OnAnswer, false, &answer)) << "refused";
    ASSERT_EQ(CheckAvailability(2), 3);
    EXPECT_FALSE(VersionCheckQuery(10563, "1.01", 0, &VersionAnswer::OnAnswer, true, &answer)) << "maintenance";
    // Polling gives any stray request a chance to appear. No connection and no open request prove
    // that nothing was sent.
    for (int i = 0; i < 100; ++i) {
        server.Poll();
        HttpPoll();
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(HttpOpenRequestCount(), 0);
    EXPECT_EQ(answer.calls, 0);
}

TEST_F(VersionCheckTest, RefusedQueries)
{
    ASSERT_EQ(CheckAvailability(), 1);
    VersionAnswer answer;
    // The query is refused for a null version, a null callback, versions whose query grows too
    // long (200 narrow or 300 wide characters) and a plain-HTTP address. None of them opens a
    // request.
    EXPECT_FALSE(VersionCheckQuery(10563, nullptr, 0, &VersionAnswer::OnAnswer, false, &answer));
    EXPECT_FALSE(VersionCheckQuery(10563, "1.01", 0, nullptr, false, &answer));
    EXPECT_FALSE(VersionCheckQuery(10563, std::string(200, 'v').c_str(), 0, &VersionAnswer::OnAnswer, false, &answer))
        << "the query would pass 255 bytes";
    EXPECT_FALSE(VersionCheckQueryW(10563, std::u16string(300, u'v').c_str(), 0, &VersionAnswer::OnAnswer, false, &answer));
    OnlineConfig settings = GetOnlineConfig();
    settings.versionCheckUrl = Url(server, false, "/version");
    config.Apply(settings);
    EXPECT_FALSE(VersionCheckQuery(10563, "1.01", 0, &VersionAnswer::OnAnswer, false, &answer)) << "plain HTTP";
    EXPECT_EQ(HttpOpenRequestCount(), 0);
    EXPECT_EQ(answer.calls, 0);
}

TEST_F(VersionCheckTest, BlockingQueriesAnswerBeforeReturningAndStopAtTheDeadline)
{
    ASSERT_EQ(CheckAvailability(), 1);
    service.SetReply("\\newver\\1\\newvername\\1.02");
    {
        // The server is served on its own thread while the blocking query waits, and the callback
        // has run before VersionCheckQuery returns.
        Tools::HttpServerThread serving(server);
        VersionAnswer answer;
        EXPECT_TRUE(VersionCheckQuery(10563, "1.01", 0, &VersionAnswer::OnAnswer, true, &answer));
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.newVersion);
        EXPECT_EQ(answer.name, u"1.02");
    }

    // A service that never finishes its handshake: the request's own limit ends the wait.
    HttpServer::Settings stalled = ServerSettings(true);
    stalled.mode = HttpServer::Mode::Silent;
    HttpServer silent(stalled);
    OnlineConfig settings = GetOnlineConfig();
    settings.versionCheckUrl = Url(silent, true, "/version");
    // The connect limit is set far above the blocking limit, so the 300 ms limit is the one that
    // ends the wait. The wait must be at least 290 ms and well under 5 s.
    settings.httpConnectTimeoutMs = 60000;
    settings.httpBlockingTimeoutMs = 300;
    config.Apply(settings);
    VersionAnswer answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(VersionCheckQuery(10563, "1.01", 0, &VersionAnswer::OnAnswer, true, &answer));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.newVersion);
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

TEST(VersionReplyTest, ValuesAsTheServiceWritesThem)
{
    // The number is parsed from the leading digits, after any spaces. Text with no digits gives 0,
    // and values past the int range are clamped to its ends.
    EXPECT_EQ(VersionReply::ValueAsNumber("12abc"), 12);
    EXPECT_EQ(VersionReply::ValueAsNumber("  -3"), -3);
    EXPECT_EQ(VersionReply::ValueAsNumber("x"), 0);
    EXPECT_EQ(VersionReply::ValueAsNumber("99999999999999999999"), 2147483647);
    EXPECT_EQ(VersionReply::ValueAsNumber("-99999999999999999999"), -2147483647 - 1);
    // The reply ends at a NUL, whatever follows.
    const std::string reply("\\newver\\1\\dlurl\\a\0\\lockout\\1", 27);
    const VersionReply parsed = VersionReply::Parse(reply.data(), reply.size());
    EXPECT_TRUE(parsed.newVersion);
    EXPECT_FALSE(parsed.lockout);
    EXPECT_STREQ(parsed.downloadUrl, "a");
}

} // namespace
} // namespace GAME
