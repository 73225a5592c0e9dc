// Forged connect requests arriving as fast as the server reads them: each would make an attempt
// and be refused, and each attempt and refusal is a log line. The log takes the first line of
// each kind in a second and then one line with the count, so a flood writes a bounded number of
// lines a second. Test clock, real sockets on loopback.
#include "LanTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::LanGame;
using TestSupport::MakeRequest;
using TestSupport::RawPeer;

// The count a line that stands for others gives ("... 12,799 more in the last second"); nothing
// for a line that stands for itself alone.
std::optional<long> CountIn(const std::string& line)
{
    static const std::regex count(R"( \.\.\. ([0-9,]+) more in the last second$)");
    std::smatch match;
    if (!std::regex_search(line, match, count))
        return std::nullopt;
    std::string digits = match[1];
    std::erase(digits, ',');
    return std::stol(digits);
}

class ConnectLogFlood : public LanGame {
protected:
    // The requests a kind of line stands for since `from`: one for each line, or the count it
    // gives for the lines it stood for.
    long RequestsLogged(const std::string& kind, std::size_t from) const
    {
        long requests = 0;
        for (const std::string& line : LinesWith(kind, from))
            requests += CountIn(line).value_or(1);
        return requests;
    }

    // The lines since `from` that contain `text`.
    std::vector<std::string> LinesWith(const std::string& text, std::size_t from) const
    {
        std::vector<std::string> lines;
        const auto messages = engine.Messages();
        for (std::size_t i = from; i < messages.size(); ++i) {
            if (messages[i].text.find(text) != std::string::npos)
                lines.push_back(messages[i].text);
        }
        return lines;
    }
};

TEST_F(ConnectLogFlood, ForgedRequestsLogEachKindOnceASecondAndThenTheirCount)
{
    aRuns = false;
    bRuns = false;
    // Eight forgers on addresses of their own, each sending a request of another database every
    // frame: the server reads four a frame, makes an attempt for each and refuses it.
    std::vector<std::unique_ptr<RawPeer>> forgers;
    for (std::uint32_t i = 0; i < 8; ++i)
        forgers.push_back(std::make_unique<RawPeer>(htonl(INADDR_LOOPBACK + 2 + i)));
    std::unique_ptr<ServerConnectRequestPacket> request = MakeRequest(1);
    request->databaseChecksum ^= 0x5A5A5A5A;

    const std::string kinds[] = {"Creating new Server Address Resolver", "Version mismatch"};
    int tag = 1;
    long counted = 0;
    for (int second = 0; second < 3; ++second) {
        const std::size_t from = engine.Messages().size();
        for (int frame = 0; frame < 100; ++frame) {
            for (const auto& forger : forgers) {
                request->clientTag = ++tag;
                forger->SendTo(serverPort, *request);
            }
            Frame(10);
        }
        for (const std::string& kind : kinds) {
            const std::vector<std::string> lines = LinesWith(kind, from);
            // The first of the second, and the count of the one before (none in the first).
            EXPECT_GE(lines.size(), 1u) << kind << " in second " << second;
            EXPECT_LE(lines.size(), 2u) << kind << " in second " << second;
            for (const std::string& line : lines)
                counted += CountIn(line).value_or(0);
        }
    }
    // Nearly four hundred requests a second were read and refused; the counts say so.
    EXPECT_GT(counted, 2 * 300);
    EXPECT_LE(server.GetHostTable().GetLiveCount(), 1u) << "no forger got a host";
}

// Floods of different refusals at once: each kind is logged and counted by itself, so that the
// totals name what was refused. Every request is read (four a frame), so the totals are exact.
TEST_F(ConnectLogFlood, EachKindOfRefusalIsCountedByItself)
{
    aRuns = false;
    bRuns = false;
    struct Flood {
        const char* kind;
        std::unique_ptr<ServerConnectRequestPacket> request;
        std::vector<std::unique_ptr<RawPeer>> forgers;
    };
    std::vector<Flood> floods;
    floods.push_back({"Version mismatch", MakeRequest(1), {}});
    floods.back().request->databaseChecksum ^= 0x5A5A5A5A;
    floods.push_back({": player level.", MakeRequest(1), {}});
    floods.back().request->playerLevel = 99;
    std::uint32_t address = INADDR_LOOPBACK + 2;
    for (Flood& flood : floods) {
        for (int i = 0; i < 2; ++i)
            flood.forgers.push_back(std::make_unique<RawPeer>(htonl(address++)));
    }

    const std::size_t from = engine.Messages().size();
    constexpr int kSeconds = 3;
    constexpr int kFramesASecond = 100;
    int tag = 1;
    for (int second = 0; second < kSeconds; ++second) {
        const std::size_t secondFrom = engine.Messages().size();
        for (int frame = 0; frame < kFramesASecond; ++frame) {
            for (Flood& flood : floods) {
                for (const auto& forger : flood.forgers) {
                    flood.request->clientTag = ++tag;
                    forger->SendTo(serverPort, *flood.request);
                }
            }
            Frame(10);
        }
        for (const Flood& flood : floods)
            EXPECT_LE(LinesWith(flood.kind, secondFrom).size(), 2u) << flood.kind << " in second " << second;
    }
    // The last second's counts.
    Frames(3);
    Frame(RepeatedLogLine::kIntervalMs + 10);

    for (const Flood& flood : floods) {
        EXPECT_EQ(RequestsLogged(flood.kind, from), long(kSeconds * kFramesASecond * flood.forgers.size()))
            << flood.kind;
    }
}

// A client whose link is verified sends a request that is refused while forgers flood the same
// refusal: its line is logged as it comes, not counted into the forgers' flood.
TEST_F(ConnectLogFlood, AVerifiedClientsLineIsNotCountedIntoAFlood)
{
    ASSERT_TRUE(Connect(a));
    const int clientsTag = server.GetHostTable().Find(a.GetLocalHostID())->GetTag();

    std::unique_ptr<ServerConnectRequestPacket> forged = MakeRequest(1);
    forged->mapName = u"Levels/Elsewhere";
    std::vector<std::unique_ptr<RawPeer>> forgers;
    for (std::uint32_t i = 0; i < 3; ++i)
        forgers.push_back(std::make_unique<RawPeer>(htonl(INADDR_LOOPBACK + 2 + i)));
    // The client's request names a port of its own, so that its line is told apart.
    std::unique_ptr<ServerConnectRequestPacket> clients = MakeRequest(clientsTag + 1000, 4242);
    clients->mapName = forged->mapName;
    sockaddr_in to{};
    Socket::BuildAddress(to, "127.0.0.1", serverPort);

    const std::size_t from = engine.Messages().size();
    int tag = 1;
    for (int frame = 0; frame < 20; ++frame) {
        for (const auto& forger : forgers) {
            forged->clientTag = ++tag;
            forger->SendTo(serverPort, *forged);
        }
        if (frame == 10) {
            ASSERT_TRUE(a.SendControlPacket(to, *clients));
        }
        Frame(10);
    }
    Frame(RepeatedLogLine::kIntervalMs + 10);

    EXPECT_EQ(LinesWith("127.0.0.1:4242: Map/Mod name mismatch", from).size(), 1u);
    EXPECT_EQ(RequestsLogged("127.0.0.1:40000: Map/Mod name mismatch", from), 20 * 3) << "the forgers' count";
    EXPECT_TRUE(server.GetHostTable().Find(a.GetLocalHostID())->IsVerified());
}

} // namespace
} // namespace GAME
