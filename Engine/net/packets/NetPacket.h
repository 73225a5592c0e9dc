#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacketHeader.h"
#include "net/packets/PacketTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetworkPacketCreatorBase;

// Base of every packet of the game protocol: the header, the datagram built for sending and the
// datagram a received packet was read from. Types add their fields as plain data members and
// override PrepareOutBuffer and CopyInbound to write and read them after the header.
// Main thread.
class GAME_API NetPacket {
public:
    explicit NetPacket(PACKET_TYPE type);
    virtual ~NetPacket();
    NetPacket(const NetPacket&) = delete;
    NetPacket& operator=(const NetPacket&) = delete;

    // Serialises header and fields into the outgoing buffer; returns the datagram's size.
    virtual unsigned int PrepareOutBuffer();
    virtual unsigned char* GetOutBuffer();
    // Size recorded by CreateOutBuffer (0 before one was made).
    virtual unsigned int GetOutBufferSize() const;
    // Reads a received datagram (header included) into the fields. False when the datagram is
    // truncated or malformed: the fields are then meaningless and the packet must be dropped.
    virtual bool CopyInbound(const unsigned char* data, unsigned int size);
    virtual std::string GetPacketDescription(bool offsetMode);
    // Whether the packet may go to that host; packets that carry object ids decide per host.
    virtual bool CheckObjects(int host);
    // Called after a received packet was handled.
    virtual void FinishObjectProcessing();

    NetPacketHeader& GetHeader() { return header_; }
    const NetPacketHeader& GetHeader() const { return header_; }
    PACKET_TYPE GetPacketType() const { return header_.GetPacketType(); }
    void SetHostID(int hostId) { header_.SetHostID(hostId); }
    PACKET_CLASS GetPacketClass() const { return packetClass_; }
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { creator_ = creator; }

    const unsigned char* GetReceiveBuffer() const { return receiveBuffer_.empty() ? nullptr : receiveBuffer_.data(); }
    unsigned int GetReceiveBufferSize() const { return static_cast<unsigned int>(receiveBuffer_.size()); }
    // Takes the bytes of the datagram the packet was read from.
    void SetReceiveBuffer(std::vector<unsigned char> bytes) { receiveBuffer_ = std::move(bytes); }
    // Replaces the outgoing buffer with a zeroed one of `size` bytes.
    void CreateOutBuffer(unsigned int size);

protected:
    void SetPacketClass(PACKET_CLASS packetClass) { packetClass_ = packetClass; }
    // A new packet of the type through the creator this packet was given; null without one.
    std::unique_ptr<NetPacket> CreatePacket(PACKET_TYPE type) const;

private:
    friend class NetPacketOutBuffer; // writes the fields straight into the outgoing buffer

    NetPacketHeader header_;
    std::vector<unsigned char> outBuffer_;
    PACKET_CLASS packetClass_ = PACKET_CLASS_GAME;
    NetworkPacketCreatorBase* creator_ = nullptr; // not owned
    std::vector<unsigned char> receiveBuffer_;
};

} // namespace GAME
