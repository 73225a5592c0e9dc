#pragma once

#include "core/EngineApi.h"

namespace GAME {

class ReplicationWorld;

// Who sent a received packet, as far as entities carried inside its object ids go, and where
// such entities are made. A client takes them from its server only; the server takes from a
// client only the entities that client owns (the top four bits of the id name the owner, and
// the hosting player's own host 0 owns none it could send); a packet of unknown origin (the
// control socket, a test's bare parse) carries none. Plain value, main thread.
struct GAME_API ReplicationSource {
    enum class Peer { None, Server, Client };

    static ReplicationSource FromServer(ReplicationWorld* world = nullptr) { return {Peer::Server, -1, world}; }
    static ReplicationSource FromClient(int host, ReplicationWorld* world = nullptr) { return {Peer::Client, host, world}; }

    bool MayCarry(unsigned int objectId) const
    {
        if (peer == Peer::Server)
            return true;
        return peer == Peer::Client && host > 0 && host < 15 && (objectId >> 28) == static_cast<unsigned int>(host);
    }

    Peer peer = Peer::None;
    int host = -1;
    ReplicationWorld* world = nullptr; // not owned; null: the engine's
};

} // namespace GAME
