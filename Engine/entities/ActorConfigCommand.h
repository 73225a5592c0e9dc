#pragma once

#include "core/EngineApi.h"

namespace GAME {

class NetPacket;

// A change the game makes to an actor (equip an item, set a team...), run on every host that
// holds the actor. Actor::Enqueue hands it to the network when it can travel there, else runs it
// at once. Whoever it is handed to owns it. The game derives its commands from it. Main thread.
class GAME_API ActorConfigCommand {
public:
    explicit ActorConfigCommand(unsigned int parentId) : parentId_(parentId) {}
    virtual ~ActorConfigCommand() = default;
    ActorConfigCommand(const ActorConfigCommand&) = delete;
    ActorConfigCommand& operator=(const ActorConfigCommand&) = delete;

    virtual void Execute() {}
    // The packet that carries the command to the other hosts; the caller owns it. The base has
    // none.
    virtual NetPacket* GetNetPacket() { return nullptr; }

    bool SupportsNetwork() const { return supportsNetwork_; }
    // The object id of the actor the command is for.
    unsigned int GetParentId() const { return parentId_; }

protected:
    void SetSupportsNetwork(bool supports) { supportsNetwork_ = supports; }

private:
    unsigned int parentId_;
    bool supportsNetwork_ = false;
};

} // namespace GAME
