#pragma once

#include "net/replication/ObjectInteractionPacket.h"

namespace GAME {

// An object-carrying packet that goes to every host, whatever it holds. Main thread only.
class GAME_API ObjectContainerPacket : public ObjectInteractionPacket {
public:
    using ObjectInteractionPacket::ObjectInteractionPacket;

    bool CheckObjects(int) override { return true; }
};

} // namespace GAME
