#pragma once

#include "core/EngineApi.h"
#include "net/packets/PacketTypes.h"

#include <array>
#include <cstdint>

namespace GAME {

// The fixed 20-byte header in front of every datagram of the game protocol, little-endian:
// u16 packet size, u8 type, u8 host bits (host id in bits 0-3, out-of-band flag in bit 4),
// u32 sequence number, u32 Auth0, u32 Auth1, u32 send time. Besides the wire fields it keeps the
// sender's address, which the socket stores when a packet comes from a received datagram.
// Main thread (a header belongs to one packet).
class GAME_API NetPacketHeader {
public:
    static constexpr unsigned int kSize = 20;
    static constexpr unsigned int kAuthenticationOffset = 8;
    static constexpr unsigned int kAuthenticationSize = 8;
    // The size field is 16 bits: a larger datagram (only ever joined from fragments) carries this.
    static constexpr unsigned int kLargestSizeField = 0xFFFF;

    NetPacketHeader() = default;

    static constexpr unsigned int Size() { return kSize; }
    static constexpr unsigned int GetAuthenticationOffset() { return kAuthenticationOffset; }
    static constexpr unsigned int GetAuthenticationSize() { return kAuthenticationSize; }

    // Writes the fields into the header's own 20-byte buffer in the wire layout and returns it.
    const unsigned char* Serialize();
    // Reads the 20 wire bytes at `data` (the caller guarantees that they are there).
    void Deserialize(const unsigned char* data);

    unsigned int GetPacketSize() const { return packetSize_; }
    void SetPacketSize(unsigned int size) { packetSize_ = size; }
    PACKET_TYPE GetPacketType() const { return static_cast<PACKET_TYPE>(packetType_); }
    void SetPacketType(PACKET_TYPE type) { packetType_ = static_cast<unsigned int>(type); }
    int GetHostID() const { return hostId_; }
    void SetHostID(int hostId) { hostId_ = hostId; }
    unsigned int GetSequenceNumber() const { return sequenceNumber_; }
    void SetSequenceNumber(unsigned int sequence) { sequenceNumber_ = sequence; }
    bool IsOutOfBand() const { return outOfBand_; }
    void SetOutOfBand(bool outOfBand) { outOfBand_ = outOfBand; }
    unsigned int GetAuth0() const { return auth0_; }
    unsigned int GetAuth1() const { return auth1_; }
    void SetAuth(unsigned int auth0, unsigned int auth1)
    {
        auth0_ = auth0;
        auth1_ = auth1;
    }
    unsigned int GetSendTime() const { return sendTime_; }
    void SetSendTime(unsigned int sendTime) { sendTime_ = sendTime; }

    // IPv4 address and port of the sender, both in network byte order; 0 for a packet made here.
    std::uint32_t GetSenderAddress() const { return senderAddress_; }
    std::uint16_t GetSenderPort() const { return senderPort_; }
    void SetSender(std::uint32_t address, std::uint16_t port)
    {
        senderAddress_ = address;
        senderPort_ = port;
    }

private:
    unsigned int packetSize_ = 0;
    unsigned int packetType_ = 0;
    int hostId_ = 0;
    unsigned int sequenceNumber_ = 0;
    bool outOfBand_ = false;
    unsigned int auth0_ = 0;
    unsigned int auth1_ = 0;
    std::uint32_t senderAddress_ = 0;
    std::uint16_t senderPort_ = 0;
    unsigned int sendTime_ = 0;
    std::array<unsigned char, kSize> wire_{};
};

// Little-endian access to wire bytes, shared by the packet code.
inline void StoreLittleEndian32(unsigned char* out, std::uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

inline std::uint32_t LoadLittleEndian32(const unsigned char* in)
{
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

inline std::uint16_t LoadLittleEndian16(const unsigned char* in)
{
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

} // namespace GAME
