/*
 * Tests the availability check against a local AvailabilityServer whose reply status and reply
 * mode each test sets. Each test starts a check, then alternates server and check polls through
 * Step, moving the test clock to reach the resend and give-up times. A poll result of 0 means the
 * check is still waiting. A nonzero result stays until the next start or a reset. The cases show
 * that a silent server and a failed start both end in 1.
 */
#include "OnlineTestSupport.h"

#include "OnlineServers/AvailabilityServer.h"

#include "online/AvailabilityCheck.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Tools::AvailabilityServer;

class AvailabilityCheckTest : public ::testing::Test {
protected:
    // Points the check at the loopback server's own port, so no outside host is needed; if the
    // server failed to open, the test stops here.
    void SetUp() override
    {
        ASSERT_TRUE(server.IsOpen());
        OnlineConfig& settings = config.Edit();
        settings.availabilityHost = "127.0.0.1";
        settings.availabilityPort = server.Port();
        config.Apply(settings);
    }
    // Clears the check so that a result left by one test is never seen by the next.
    void TearDown() override { AvailabilityCheckReset(); }

    // The check and the server polled in turn, as a frame would.
    int Step()
    {
        // The server reads and answers first. A probe sent by the start or by an earlier poll can
        // then be answered and read within the same Step.
        server.Poll();
        return AvailabilityCheckPoll();
    }

    // Test time that Advance moves forward, used to reach the check's resend and give-up waits.
    TestSupport::OnlineClock clock;
    TestSupport::ScopedOnlineConfig config;
    AvailabilityServer server;
};

TEST_F(AvailabilityCheckTest, StatusByteTable)
{
    struct Case {
        std::uint32_t status;
        int result;
    };
    // The result follows the lowest byte of the status: 0x00000102 gives 3 like 0x02, and
    // 0xFFFFFF00 gives 1 like 0x00.
    const Case cases[] = {{0x00, 1}, {0x01, 2}, {0x02, 3}, {0x03, 2}, {0x04, 1}, {0xFFFFFF00, 1}, {0x00000102, 3}};
    for (const Case& test : cases) {
        server.SetStatus(test.status);
        AvailabilityCheckStartW(u"kerravelon");
        EXPECT_EQ(AvailabilityCheckResult(), 0);
        int result = 0;
        // Up to three Steps are allowed for the answer, and the loop stops at the first nonzero
        // result.
        for (int i = 0; i < 3 && result == 0; ++i)
            result = Step();
        EXPECT_EQ(result, test.result) << std::hex << test.status;
        EXPECT_EQ(AvailabilityCheckResult(), test.result);
        EXPECT_EQ(AvailabilityCheckPoll(), test.result) << "an answer stays until the next start";
    }
}

TEST_F(AvailabilityCheckTest, ProbeCarriesTheGameName)
{
    AvailabilityCheckStart("kerravelon");
    Step();
    // The expected probe is built with an explicit length of 16 because it holds zero bytes; the
    // name sits between a fixed five-byte head and a closing zero.
    EXPECT_EQ(server.LastProbe(), std::string("\x09\0\0\0\0kerravelon\0", 16));
}

TEST_F(AvailabilityCheckTest, IgnoredRepliesKeepTheCheckWaiting)
{
    server.SetStatus(0x01);
    for (const auto mode : {AvailabilityServer::Mode::ShortReply, AvailabilityServer::Mode::FromOtherPort,
                            AvailabilityServer::Mode::WrongMagic}) {
        server.SetMode(mode);
        AvailabilityCheckStart("kerravelon");
        // In every ignored mode the check keeps returning 0, however many polls pass.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Step(), 0) << static_cast<int>(mode);
        // Only the right reply from the endpoint ends it.
        server.SetMode(AvailabilityServer::Mode::Answer);
        // 2001 ms passes the resend wait; the silence test shows that exactly 2000 ms does not.
        clock.Advance(2001);
        EXPECT_EQ(Step(), 0) << "the resend goes out";
        EXPECT_EQ(Step(), 2) << static_cast<int>(mode);
    }
}

TEST_F(AvailabilityCheckTest, SilenceGivesTwoProbesAndAvailableJustAfterFourSeconds)
{
    server.SetMode(AvailabilityServer::Mode::Silent);
    AvailabilityCheckStart("kerravelon");
    EXPECT_EQ(Step(), 0);
    // At exactly 2000 ms nothing is resent yet.
    clock.Advance(2000);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(server.ProbeCount(), 1);
    clock.Advance(1);
    EXPECT_EQ(Step(), 0);
    // This extra server poll reads the resend that the check poll just before sent out.
    server.Poll();
    EXPECT_EQ(server.ProbeCount(), 2);
    clock.Advance(2000);
    EXPECT_EQ(Step(), 0);
    // At 4002 ms, which is 2001 ms after the resend, the check gives up and reports 1. No third
    // probe goes out, even 10 s later.
    clock.Advance(1);
    EXPECT_EQ(Step(), 1);
    clock.Advance(10000);
    EXPECT_EQ(Step(), 1);
    EXPECT_EQ(server.ProbeCount(), 2);
}

TEST_F(AvailabilityCheckTest, FailedStartsCountAsAvailable)
{
    OnlineConfig settings = GetOnlineConfig();
    // An unresolvable host and a name pattern that the 70-character name overflows both fail at
    // start. The first poll therefore reports 1 with no Step.
    for (const char* host : {"host.invalid", "{game}.available.example"}) {
        settings.availabilityHost = host;
        config.Apply(settings);
        AvailabilityCheckStart(std::string(70, 'g').c_str()); // the pattern's name would not fit
        EXPECT_EQ(AvailabilityCheckPoll(), 1) << host;
    }
    // Reset clears even a finished result back to 0.
    AvailabilityCheckReset();
    EXPECT_EQ(AvailabilityCheckResult(), 0);
}

} // namespace
} // namespace GAME
