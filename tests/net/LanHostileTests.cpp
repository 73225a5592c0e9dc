// Control packets from someone other than the peer they claim to be: a verify that does not
// come over the host's own link, rejections and acknowledgements that name the wrong attempt or
// come from the wrong address, floods of requests, unknown resolver types, headers naming other
// hosts, queries naming other addresses and password guessing. One fresh game per case.
#include "LanTestSupport.h"

#include "net/packets/control/ClientServerQueryPacket.h"
#include "net/packets/control/ConnectionVerifyPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"

#include <gtest/gtest.h>

#include <functional>

namespace GAME {
namespace {

using TestSupport::kLoopback;
using TestSupport::LanGame;
using TestSupport::MakeRequest;
using TestSupport::RawPeer;

// One hostile case. `name` becomes the test name's suffix at instantiation; `run` drives the
// fixture it is given.
struct HostileCase {
    const char* name;
    std::function<void(class HostileControl&)> run;
};

// Each case runs in a fresh LanGame, so no state carries over between cases.
class HostileControl : public LanGame, public ::testing::WithParamInterface<HostileCase> {
public:
    // a's attempt on a fake server, which keeps what a asks; the tag of a's attempt.
    int AttemptOnFakeServer(RawPeer& fake)
    {
        // 12 frames of 100 ms give 1.2 s. That covers the first connect request, which the LAN
        // tests see at 1.1 s.
        EXPECT_TRUE(a.ConnectToLANServer(kLoopback, fake.GetPort(), ADDRESS_RESOLVER_LAN));
        Frames(12, 100);
        // Returns the tag of the first connect request the fake server read. If none arrived, the
        // test fails and 0 is returned.
        for (const auto& packet : fake.Read()) {
            if (packet->GetPacketType() == PACKET_SERVER_CONNECT_REQUEST)
                return static_cast<const ServerConnectRequestPacket&>(*packet).clientTag;
        }
        ADD_FAILURE() << "no request reached the fake server";
        return 0;
    }

    // The attempt goes on: no event, still asking, not connected.
    void ExpectAttemptGoesOn()
    {
        // Three frames for any wrongly accepted packet to take effect. Then no abort, no
        // connection, and an unfinished resolver mean the attempt still runs.
        Frames(3);
        EXPECT_TRUE(events.aborts.empty());
        EXPECT_FALSE(a.IsConnectedToServer());
        ASSERT_NE(a.GetResolver(), nullptr);
        EXPECT_FALSE(a.GetResolver()->IsDone());
    }

    sockaddr_in RemoteOf(int hostId)
    {
        // Dereferences the lookup directly, so the host must exist.
        return *server.GetHostTable().Find(hostId)->GetConnection().GetRemoteAddress();
    }
};

void ExpectSameAddress(const sockaddr_in& x, const sockaddr_in& y, const char* name)
{
    EXPECT_EQ(x.sin_addr.s_addr, y.sin_addr.s_addr) << name;
    EXPECT_EQ(x.sin_port, y.sin_port) << name;
}

TEST_P(HostileControl, IsRefused)
{
    GetParam().run(*this);
}

const HostileCase kCases[] = {
    {"VerifyOnTheControlSocket",
     [](HostileControl& t) {
         // A verify sent from a stranger's socket to the server's control port is treated as an
         // unknown packet type. Host 1's remote address stays as it was.
         ASSERT_TRUE(t.Connect(t.a));
         const sockaddr_in before = t.RemoteOf(1);
         RawPeer attacker;
         ConnectionVerifyPacket verify;
         verify.clientTag = t.server.GetHostTable().Find(1)->GetTag();
         attacker.SendTo(t.serverPort, verify);
         t.Frames(3);
         ExpectSameAddress(t.RemoteOf(1), before, "verify on the control socket");
         EXPECT_TRUE(t.engine.Logged("Unknown Packet Type Received (5)"));
     }},
    {"VerifyOverAnotherHostsLink",
     [](HostileControl& t) {
         // a sends b's tag over a's own link. The server logs a verify failure and b's remote
         // address stays unchanged.
         ASSERT_TRUE(t.Connect(t.a));
         ASSERT_TRUE(t.Connect(t.b));
         const sockaddr_in before = t.RemoteOf(2);
         ConnectionVerifyPacket verify;
         verify.clientTag = t.server.GetHostTable().Find(2)->GetTag();
         t.a.SendPacketToServer(verify);
         t.Frames(3);
         ExpectSameAddress(t.RemoteOf(2), before, "b's link");
         EXPECT_TRUE(t.engine.Logged("Connection verify failure"));
     }},
    {"RejectWithTheWrongTag",
     [](HostileControl& t) {
         RawPeer fake;
         const int tag = t.AttemptOnFakeServer(fake);
         ServerConnectRejectPacket reject;
         // Only the tag is off. The packet comes from the very address a is asking.
         reject.clientTag = tag + 1;
         reject.reason = "Banned";
         fake.SendTo(static_cast<std::uint16_t>(t.a.GetListeningPort()), reject);
         t.ExpectAttemptGoesOn();
     }},
    {"RejectFromAnotherAddress",
     [](HostileControl& t) {
         RawPeer fake;
         const int tag = t.AttemptOnFakeServer(fake);
         // The right tag from another socket is ignored. The identical packet from the fake server
         // then ends the attempt with its reason.
         RawPeer attacker;
         ServerConnectRejectPacket reject;
         reject.clientTag = tag;
         reject.reason = "Banned";
         attacker.SendTo(static_cast<std::uint16_t>(t.a.GetListeningPort()), reject);
         t.ExpectAttemptGoesOn();
         // The same rejection from the server's address ends the attempt.
         fake.SendTo(static_cast<std::uint16_t>(t.a.GetListeningPort()), reject);
         t.Frames(2);
         EXPECT_EQ(t.events.aborts, std::vector<std::string>{"Banned"});
     }},
    {"AckWithTheWrongTagOrFromAnotherAddress",
     [](HostileControl& t) {
         RawPeer fake;
         const int tag = t.AttemptOnFakeServer(fake);
         const int hostIdBefore = t.a.GetLocalHostID();
         DiffieHellmanSession session;
         ServerConnectAckPacket ack;
         // A real public key is written, so the ack is well formed. It is sent first with the
         // wrong tag from the right address, then with the right tag from another address; neither
         // may change a's host id.
         ack.clientHostId = 3;
         ack.serverAddress = kLoopback;
         ack.serverPort = fake.GetPort();
         session.WritePublicKey(ack.key);
         ack.clientTag = tag + 1;
         fake.SendTo(static_cast<std::uint16_t>(t.a.GetListeningPort()), ack);
         RawPeer attacker;
         ack.clientTag = tag;
         attacker.SendTo(static_cast<std::uint16_t>(t.a.GetListeningPort()), ack);
         t.ExpectAttemptGoesOn();
         EXPECT_EQ(t.a.GetLocalHostID(), hostIdBefore);
     }},
    {"RequestFlood",
     [](HostileControl& t) {
         // Forty requests from another machine, each from a socket of its own: one attempt from
         // that address is answered at a time, and it holds one host. a gets in at once.
         const std::uint32_t elsewhere = htonl(INADDR_LOOPBACK + 1);
         std::vector<std::unique_ptr<RawPeer>> flood;
         for (int i = 0; i < 40; ++i) {
             // Every peer binds its own socket on the one address 127.0.0.2.
             flood.push_back(std::make_unique<RawPeer>(elsewhere));
             flood.back()->SendTo(t.serverPort, *MakeRequest(5000 + i));
         }
         t.Frames(3);
         // At most one resolver exists for that address, and the live count of 2 is the server's
         // entry plus the one flood host.
         EXPECT_LE(t.server.GetResolverCount(), 1u);
         EXPECT_EQ(t.server.GetHostTable().GetLiveCount(), 2u);
         EXPECT_TRUE(t.Connect(t.a));
         // The attempt that never verifies its link goes in time.
         t.Frames(16, 1000);
         for (int i = 0; i < 40; ++i)
             EXPECT_EQ(t.server.GetHostTable().FindByTag(5000 + i), nullptr) << i;
         EXPECT_TRUE(t.a.IsConnectedToServer());
     }},
    {"UnknownResolverType",
     [](HostileControl& t) {
         RawPeer attacker;
         auto request = MakeRequest(9);
         // Type 7 is not a resolver type the server takes. No reply goes out, no resolver is made,
         // and only the server's own entry stays live.
         request->addressResolverType = 7;
         attacker.SendTo(t.serverPort, *request);
         t.Frames(3);
         EXPECT_TRUE(attacker.Read().empty());
         EXPECT_EQ(t.server.GetResolverCount(), 0u);
         EXPECT_EQ(t.server.GetHostTable().GetLiveCount(), 1u);
     }},
    {"ReadyNamingAnotherHost",
     [](HostileControl& t) {
         ASSERT_TRUE(t.Connect(t.a));
         ASSERT_TRUE(t.Connect(t.b));
         ClientReadyPacket ready;
         // The header names host 2, but the server goes by the link. a becomes enabled and b stays
         // connecting.
         ready.SetHostID(2);
         t.a.GetServerConnection().Send(ready); // straight onto the link, header untouched
         t.Frames(3);
         EXPECT_EQ(t.server.GetHostTable().GetLinkState(1), LINK_STATE_ENABLED);
         EXPECT_EQ(t.server.GetHostTable().GetLinkState(2), LINK_STATE_CONNECTING);
     }},
    {"QueryNamingAnotherAddress",
     [](HostileControl& t) {
         RawPeer asker;
         ClientServerQueryPacket query;
         // The query names an address other than the sender's. The single announce still goes back
         // to the asking socket with the query's timestamp.
         query.clientAddress = htonl(0x0A010203); // 10.1.2.3
         query.timestamp = 77;
         asker.SendTo(t.serverPort, query);
         t.Frames(2);
         const auto answers = asker.Read();
         ASSERT_EQ(answers.size(), 1u);
         ASSERT_EQ(answers[0]->GetPacketType(), PACKET_SERVER_ANNOUNCE);
         EXPECT_EQ(static_cast<const ServerAnnouncePacket&>(*answers[0]).timestamp, 77u);
     }},
    {"PasswordGuessing",
     [](HostileControl& t) {
         // Each guess uses a new socket on the same default address and the same tag, so failures
         // add up per address.
         t.engine.GetGameInfo().SetPassword(u"secret");
         auto attempt = [&t](const char16_t* password) {
             RawPeer guesser;
             auto request = MakeRequest(42);
             request->password = password;
             guesser.SendTo(t.serverPort, *request);
             t.Frames(3);
             const auto answers = guesser.Read();
             return answers.size() == 1 && answers[0]->GetPacketType() == PACKET_SERVER_CONNECT_ACK;
         };
         for (const char16_t* guess : {u"a", u"b", u"c", u"d", u"e"})
             EXPECT_FALSE(attempt(guess));
         // After five wrong guesses, even the right password is refused from that address.
         EXPECT_FALSE(attempt(u"secret")) << "the address is over its failures";
         // After 60 s the address is admitted again.
         t.Frames(60, 1000);
         EXPECT_TRUE(attempt(u"secret"));
     }},
};

// Names each instance after its case, so every name must use only the characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(Cases, HostileControl, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace GAME
