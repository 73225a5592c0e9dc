#pragma once

#include "core/EngineApi.h"
#include "net/link/NetworkRateCounter.h"
#include "net/packets/PacketTypes.h"

#include <array>
#include <map>
#include <string>

namespace GAME {

class NetPacket;

// What one link received and transmitted: packets, bytes, sizes per packet type, average and
// peak rates, resend requests, duplicates, resends and the ping. Reports go to the log as text
// or into a string as comma-separated rows. Machine time; one thread (the link's).
class GAME_API NetworkLinkStats {
public:
    NetworkLinkStats();
    virtual ~NetworkLinkStats() = default;

    void ProcessReceive(const NetPacket& packet);
    void ProcessTransmit(const NetPacket& packet);
    // The same for a datagram that is not (yet) a packet object.
    void ProcessReceive(PACKET_TYPE type, unsigned int size);
    void ProcessTransmit(PACKET_TYPE type, unsigned int size);

    void LogPing(unsigned int ping) { ping_ = ping; }
    void LogRetransmitRequest(int n) { receive_.retransmits += static_cast<unsigned int>(n); }
    void LogDuplicatePacketReceived(int n) { duplicates_ += static_cast<unsigned int>(n); }
    void LogRetransmit(int n) { transmit_.retransmits += static_cast<unsigned int>(n); }

    unsigned int GetPing() const { return ping_; }
    unsigned int GetPacketsReceived() const { return receive_.packets; }
    unsigned int GetBytesReceived() const { return receive_.bytes; }
    unsigned int GetPacketsTransmitted() const { return transmit_.packets; }
    unsigned int GetBytesTransmitted() const { return transmit_.bytes; }
    unsigned int GetRetransmitRequests() const { return receive_.retransmits; }
    unsigned int GetDuplicatePacketsReceived() const { return duplicates_; }
    unsigned int GetRetransmittedPackets() const { return transmit_.retransmits; }

    struct TypeRecord {
        std::string name;
        unsigned int count = 0;
        unsigned int averageSize = 0;
        unsigned int minimumSize = 0;
        unsigned int maximumSize = 0;
    };
    const std::map<int, TypeRecord>& GetReceivedTypes() const { return receive_.types; }
    const std::map<int, TypeRecord>& GetTransmittedTypes() const { return transmit_.types; }

    void DumpStats(const std::string& linkName) const;
    // Appends the comma-separated report (the flag changes nothing).
    void DumpStatsToString(const std::string& linkName, std::string& out, bool flag) const;

private:
    struct Side {
        unsigned int packets = 0;
        unsigned int bytes = 0;
        unsigned int retransmits = 0;
        int lastTime = 0;
        unsigned int totalTime = 0;
        bool started = false;
        std::map<int, TypeRecord> types;
        std::array<NetworkRateCounter, 4> rates{NetworkRateCounter(5), NetworkRateCounter(10), NetworkRateCounter(50),
                                                NetworkRateCounter(100)};
    };

    static void Process(Side& side, PACKET_TYPE type, unsigned int size);
    static unsigned int SafeDivide(unsigned long long a, unsigned long long b);
    static unsigned int AverageSize(const Side& side);
    static unsigned int AverageRate(const Side& side);

    unsigned int ping_ = 0;
    unsigned int duplicates_ = 0;
    Side receive_;
    Side transmit_;
};

} // namespace GAME
