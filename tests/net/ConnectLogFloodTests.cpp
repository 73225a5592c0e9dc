// Forged connect requests arriving as fast as the server reads them: each would make an attempt
// and be refused, and each attempt and refusal is a log line. The log takes the first line of
// each kind in a second and then one line with the count, so a flood writes a bounded number of
// lines a second. Test clock, real sockets on loopback.
#include "LanTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::LanGame;
using TestSupport::MakeRequest;
using TestSupport::RawPeer;

class ConnectLogFlood : public LanGame {
protected:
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
    const std::regex count(R"( \.\.\. ([0-9,]+) more in the last second$)");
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
            for (const std::string& line : lines) {
                std::smatch match;
                if (std::regex_search(line, match, count)) {
                    std::string digits = match[1];
                    std::erase(digits, ',');
                    counted += std::stol(digits);
                }
            }
        }
    }
    // Nearly four hundred requests a second were read and refused; the counts say so.
    EXPECT_GT(counted, 2 * 300);
    EXPECT_LE(server.GetHostTable().GetLiveCount(), 1u) << "no forger got a host";
}

} // namespace
} // namespace GAME
