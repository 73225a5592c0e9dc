/*
 * Serializes a server's description of its game: names, player counts, address, game settings, a
 * count-prefixed list of player names and an echoed timestamp. PrepareOutBuffer and CopyInbound
 * walk the fields in one fixed order. The reader guards the name count before it reserves space,
 * and GetPacketDescription prints only a subset of the fields.
 */
#include "net/packets/control/ServerAnnouncePacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ServerAnnouncePacket::ServerAnnouncePacket() : NetPacket(PACKET_SERVER_ANNOUNCE)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ServerAnnouncePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.Add(gameName);
    out.Add(modName);
    // levelName is a narrow std::string, so it goes through AddRaw, while the u16 names use Add.
    out.AddRaw(levelName);
    out.AddU32(numPlayers);
    out.AddU32(maxPlayers);
    out.AddU32(serverAddress);
    out.AddU32(elapsedGameTime);
    out.AddU32(difficulty);
    out.AddU32(playerLevel);
    out.AddU32(levelRange);
    out.Add(locked);
    // The name count is written before the names, so the reader knows how many strings follow.
    out.AddU32(static_cast<std::uint32_t>(playerNames.size()));
    for (const std::u16string& text : playerNames)
        out.Add(text);
    out.AddU32(timestamp);
    return out.Done();
}

bool ServerAnnouncePacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.Remove(gameName);
    in.Remove(modName);
    in.RemoveRaw(levelName);
    in.RemoveU32(numPlayers);
    in.RemoveU32(maxPlayers);
    in.RemoveU32(serverAddress);
    in.RemoveU32(elapsedGameTime);
    in.RemoveU32(difficulty);
    in.RemoveU32(playerLevel);
    in.RemoveU32(levelRange);
    in.Remove(locked);
    std::uint32_t playerNamesCount = 0;
    // Each entry is at least its 4-byte count.
    if (in.RemoveCount(playerNamesCount, 4)) {
        // The old names are cleared only once the count is accepted. If RemoveCount fails, the
        // vector keeps its previous contents.
        playerNames.clear();
        playerNames.reserve(playerNamesCount);
        // The loop stops as soon as the buffer turns invalid, so a truncated packet ends the read
        // early rather than pushing more entries.
        for (std::uint32_t i = 0; i < playerNamesCount && in.IsValid(); ++i) {
            std::u16string text;
            in.Remove(text);
            playerNames.push_back(std::move(text));
        }
    }
    // The timestamp is read even after a failed list read, and the final IsValid call reports the
    // failure.
    in.RemoveU32(timestamp);
    return in.IsValid();
}

std::string ServerAnnouncePacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Heading("Game Info: ", 0);
    d.Describe("Game Name: ", gameName, 1);
    d.Describe("Level Name: ", levelName, 1);
    d.Describe("Number of Players: ", numPlayers, 1);
    d.Describe("Max. Players: ", maxPlayers, 1);
    // An empty heading at level 0 closes the indented game-info group before the remaining
    // top-level lines.
    d.Heading("", 0);
    d.Describe("Server Address: ", serverAddress, 0);
    d.Describe("Timestamp: ", timestamp, 0);
    return d.GetDescription();
}

} // namespace GAME
