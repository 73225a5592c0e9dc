#pragma once

#include "core/EngineApi.h"
#include "net/packets/PacketTypes.h"
#include "net/replication/PacketStatRecord.h"

#include <map>
#include <memory>
#include <string>

namespace GAME {

class ActorConfigCommand;
class CharacterAction;
class ConnectionManager;

// Where actors hand what must reach the other peers: a character action or a config command
// becomes its packet and goes to the server through the engine's connection manager. With
// statistics on, the shim counts the packets per object and type; DumpPacketStatsToFile writes
// them as comma-separated text. The engine keeps one shim per network mode (stub, server,
// client). Main thread only.
class GAME_API NetworkShim {
public:
    NetworkShim() = default;
    virtual ~NetworkShim();
    NetworkShim(const NetworkShim&) = delete;
    NetworkShim& operator=(const NetworkShim&) = delete;

    // Sends the action's packet, if it gives one; the action stays the caller's.
    virtual void SendCharacterAction(CharacterAction* action);
    // Sends the command's packet, with its send time, when the command can travel and gives one.
    // The shim takes the command over and deletes it.
    virtual void SendConfigCommand(std::unique_ptr<ActorConfigCommand> command);

    void SetNetworkStats(bool enabled) { statistics_ = enabled; }
    bool IsNetworkStatsEnabled() const { return statistics_; }
    // The link statistics of the connection manager and then one line per object and type;
    // nothing when the file cannot be opened.
    void DumpPacketStatsToFile(const char* path) const;
    // The record of an object's packets of a type, or null.
    const PacketStatRecord* GetPacketStats(unsigned int objectId, PACKET_TYPE type) const;

protected:
    void LogCharacterPacket(unsigned int objectId, PACKET_TYPE type, const std::string& typeName);

private:
    bool statistics_ = false;
    std::map<unsigned int, std::map<PACKET_TYPE, PacketStatRecord>> stats_;
};

} // namespace GAME
