/*
 * Serializes the answer to a heartbeat as three 32-bit fields: the echoed remote timestamp, the
 * local timestamp and the acknowledged sequence number. PrepareOutBuffer and CopyInbound must keep
 * these fields in the same order, and GetPacketDescription prints them with a derived ping.
 */
#include "net/packets/control/HeartbeatResponsePacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

#include <string>

namespace GAME {

HeartbeatResponsePacket::HeartbeatResponsePacket() : NetPacket(PACKET_HEARTBEAT_RESPONSE)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int HeartbeatResponsePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // The write order of these fields is the wire layout, so CopyInbound reads them in this same
    // order.
    out.AddU32(remoteTimestamp);
    out.AddU32(localTimestamp);
    out.AddU32(ackSequenceNumber);
    return out.Done();
}

bool HeartbeatResponsePacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(remoteTimestamp);
    in.RemoveU32(localTimestamp);
    in.RemoveU32(ackSequenceNumber);
    return in.IsValid();
}

std::string HeartbeatResponsePacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Remote Timestamp: ", remoteTimestamp, 0);
    // The ping line inserted next is localTimestamp minus remoteTimestamp in unsigned arithmetic,
    // cast to int. For example, 1500 and 1200 give 300, and 1000 and 1200 wrap back to -200.
    d.Describe("Local Timestamp: ", localTimestamp, 0);
    // Not on the wire: occupies no bytes.
    d.InsertDescription("Ping (calculated, not part of packet): ",
                        std::to_string(static_cast<int>(localTimestamp - remoteTimestamp)), 0, 0);
    d.Describe("Ack Sequence Number: ", ackSequenceNumber, 0);
    return d.GetDescription();
}

} // namespace GAME
