#pragma once

// Helpers of the link tests: two connected links on loopback, datagrams signed by hand, and
// readers of the header fields of captured datagrams.

#include "net/link/NetworkConnection.h"
#include "net/link/SessionKeyList.h"
#include "net/packets/ChatPacket.h"
#include "support/LoopbackLinks.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace GAME::TestSupport {

using Datagram = std::vector<unsigned char>;

inline const std::vector<unsigned char> kSessionKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
inline constexpr int kClientId = 1; // a's host id; b is the server, host 0

inline unsigned int TypeOf(const Datagram& d) { return d[2]; }
inline unsigned int SequenceOf(const Datagram& d) { return LoadLittleEndian32(&d[4]); }
inline bool IsOutOfBand(const Datagram& d) { return (d[3] & 0x10) != 0; }

inline std::unique_ptr<ChatPacket> Chat(std::uint32_t value, std::size_t messageUnits = 0)
{
    auto chat = std::make_unique<ChatPacket>();
    chat->SetHostID(kClientId);
    chat->values = {value};
    chat->message.assign(messageUnits, u'm');
    return chat;
}

// The datagram of a packet numbered and signed by hand: what a forger or an older peer sends.
// Without a key it is signed with the default key every peer knows.
inline Datagram Signed(NetPacket& packet, unsigned int sequence, const std::vector<unsigned char>* key)
{
    packet.GetHeader().SetSequenceNumber(sequence);
    const unsigned int size = packet.PrepareOutBuffer();
    Datagram bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    SessionKeyList keys(NetworkSettings().defaultKeyText);
    if (key != nullptr)
        keys.AddSessionKey(*key);
    keys.Sign(bytes.data(), bytes.size(), 8, 8);
    return bytes;
}

inline void Feed(NetworkConnection& link, const Datagram& d)
{
    link.ProcessDatagram(d.data(), d.size());
}

// Two connected links on loopback: a is a client (host 1), b its server (host 0). With
// `capture`, datagrams are collected instead of sent, for the test to hand over in any order.
struct LinkPair {
    LinkPair(bool capture, bool shareKey, const NetworkSettings& settings = NetworkSettings())
        : a(settings), b(settings)
    {
        EXPECT_TRUE(JoinOnLoopback(a, b, kClientId, 0, shareKey ? &kSessionKey : nullptr));
        if (capture) {
            a.SetDatagramPath([this](const unsigned char* data, int length) {
                fromA.emplace_back(data, data + length);
                return length;
            });
            b.SetDatagramPath([this](const unsigned char* data, int length) {
                fromB.emplace_back(data, data + length);
                return length;
            });
        }
    }

    static std::vector<std::uint32_t> DrainChats(NetworkConnection& link)
    {
        std::vector<std::uint32_t> values;
        while (std::unique_ptr<NetPacket> packet = link.PopIncomingPacket()) {
            if (packet->GetPacketType() == PACKET_CHAT)
                values.push_back(static_cast<ChatPacket&>(*packet).values.at(0));
        }
        return values;
    }

    // Hands every captured datagram of one side to the other, in order, and forgets them.
    static void Deliver(std::vector<Datagram>& from, NetworkConnection& to)
    {
        std::vector<Datagram> batch;
        batch.swap(from);
        for (const Datagram& d : batch)
            Feed(to, d);
    }

    NetworkConnection a;
    NetworkConnection b;
    std::vector<Datagram> fromA;
    std::vector<Datagram> fromB;
};

// A datagram path that loses, duplicates, delays and reorders what a link sends.
class LossyPath {
public:
    LossyPath(NetworkConnection& link, unsigned int seed) : link_(link), random_(seed)
    {
        link.SetDatagramPath([this](const unsigned char* data, int length) {
            const unsigned int draw = random_() % 100;
            if (draw < 10)
                return length; // lost
            pending_.emplace_back(data, data + length);
            if (draw < 20)
                pending_.emplace_back(data, data + length); // duplicated
            return length;
        });
    }

    // Sends this frame's datagrams in a shuffled order; some wait for the next frame.
    void Flush()
    {
        std::shuffle(pending_.begin(), pending_.end(), random_);
        std::vector<Datagram> late;
        for (const Datagram& d : pending_) {
            if (random_() % 100 < 10)
                late.push_back(d);
            else
                link_.SendToSocket(d.data(), static_cast<int>(d.size()));
        }
        pending_ = std::move(late);
    }

private:
    NetworkConnection& link_;
    std::mt19937 random_;
    std::vector<Datagram> pending_;
};

} // namespace GAME::TestSupport
