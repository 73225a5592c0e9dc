/*
 * Serializes a client's join request. It holds the client's ports and address, a tag, an address
 * resolver type, password and version strings, a database checksum, two key-exchange byte blocks,
 * the mod and map names and a player level. PrepareOutBuffer and CopyInbound must walk these
 * fields in the same order, because nothing in the body marks where a field starts.
 * GetPacketDescription prints every field and lists both byte blocks one byte per line.
 */
#include "net/packets/control/ServerConnectRequestPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ServerConnectRequestPacket::ServerConnectRequestPacket() : NetPacket(PACKET_SERVER_CONNECT_REQUEST)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ServerConnectRequestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // The field order from here down is the wire layout, and any change has to be made in
    // CopyInbound too.
    out.AddU32(clientPort);
    out.AddU32(clientControlPort);
    out.AddU32(clientAddress);
    out.AddInt(clientTag);
    // addressResolverType is written as a signed int, like clientTag.
    out.AddInt(addressResolverType);
    out.Add(password);
    out.Add(version);
    out.AddU32(databaseChecksum);
    // keyParameters and key are written as separate byte blocks, parameters first.
    out.AddBytes(keyParameters);
    out.AddBytes(key);
    // The u16 names follow the two variable-length byte blocks.
    out.Add(modName);
    out.Add(mapName);
    out.AddInt(playerLevel);
    return out.Done();
}

bool ServerConnectRequestPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(clientPort);
    in.RemoveU32(clientControlPort);
    in.RemoveU32(clientAddress);
    in.RemoveInt(clientTag);
    in.RemoveInt(addressResolverType);
    in.Remove(password);
    in.Remove(version);
    in.RemoveU32(databaseChecksum);
    in.RemoveBytes(keyParameters);
    in.RemoveBytes(key);
    in.Remove(modName);
    in.Remove(mapName);
    in.RemoveInt(playerLevel);
    // The result is the in-buffer's validity after all thirteen reads.
    return in.IsValid();
}

std::string ServerConnectRequestPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Client Port: ", clientPort, 0);
    d.Describe("Client Control Port: ", clientControlPort, 0);
    // clientAddress is in network byte order, so it is wrapped in in_addr as is.
    d.Describe("Client IP Address: ", in_addr{clientAddress}, 0);
    d.Describe("Client Tag: ", clientTag, 0);
    d.Describe("Address Resolver Type: ", addressResolverType, 0);
    d.Describe("Password: ", password, 0);
    d.Describe("Version: ", version, 0);
    d.Describe("Database Checksum: ", databaseChecksum, 0);
    d.Heading("Key Params:", 0);
    for (const unsigned char byte : keyParameters)
        d.Describe("    Param: ", static_cast<int>(byte), 0);
    d.Heading("Key:", 0);
    for (const unsigned char byte : key)
        d.Describe("    k[n]: ", static_cast<int>(byte), 0);
    d.Describe("Mod Name: ", modName, 0);
    d.Describe("Map Name: ", mapName, 0);
    d.Describe("Player Level: ", playerLevel, 0);
    return d.GetDescription();
}

} // namespace GAME
