#pragma once

#include "net/NetworkEntityList.h"
#include "net/managers/ConnectionManager.h"

namespace GAME {

// The connection manager of a game without networking: it keeps the base's per-frame work,
// handles no packets, sends nothing and is enabled from the start. Main thread.
class GAME_API StubConnectionManager : public ConnectionManager {
public:
    StubConnectionManager()
    {
        SetEntityList(std::make_unique<NetworkEntityList>());
        GlobalEnableNetwork();
    }

    void HandlePacket(NetPacket&) override {}
    void Initialize() override {}
    bool Shutdown() override { return true; }
    bool SendPacketToHost(NetPacket&, int) override { return false; }
    bool SendPacket(NetPacket&) override { return false; }
    bool SendPacketToServer(NetPacket&) override { return false; }
    bool SendPacketToGroup(NetPacket&, const std::vector<unsigned int>&) override { return false; }
};

} // namespace GAME
