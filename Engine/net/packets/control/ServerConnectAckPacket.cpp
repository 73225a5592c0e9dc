/*
 * Serializes the server's admission of a client: host id, server port and address, the client's
 * tag and a key byte block. The two buffer methods share one field order, and the description
 * prints the address as an in_addr and the key byte by byte.
 */
#include "net/packets/control/ServerConnectAckPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ServerConnectAckPacket::ServerConnectAckPacket() : NetPacket(PACKET_SERVER_CONNECT_ACK)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ServerConnectAckPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddU32(clientHostId);
    out.AddU32(serverPort);
    out.AddU32(serverAddress);
    // clientTag is a signed int, so it uses AddInt rather than AddU32.
    out.AddInt(clientTag);
    // The key is a variable-length byte block, so it stays last in the layout.
    out.AddBytes(key);
    return out.Done();
}

bool ServerConnectAckPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(clientHostId);
    in.RemoveU32(serverPort);
    in.RemoveU32(serverAddress);
    in.RemoveInt(clientTag);
    in.RemoveBytes(key);
    return in.IsValid();
}

std::string ServerConnectAckPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Client HostID: ", clientHostId, 0);
    d.Describe("Server Port: ", serverPort, 0);
    // The stored value is wrapped in in_addr unchanged, which matches the network byte order the
    // field holds.
    d.Describe("Server IP Address: ", in_addr{serverAddress}, 0);
    d.Describe("Client Tag: ", clientTag, 0);
    d.Heading("Key:", 0);
    for (const unsigned char byte : key)
        d.Describe("    k[n]: ", static_cast<int>(byte), 0);
    return d.GetDescription();
}

} // namespace GAME
