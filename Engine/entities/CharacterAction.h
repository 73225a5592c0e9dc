#pragma once

#include "core/EngineApi.h"

namespace GAME {

class NetPacket;

// An action a character takes (move, attack, use an item...), defined by the game. The engine only
// hands actions to the network shims, which ask them for their packet and the id of the object
// that acts. Main thread.
class GAME_API CharacterAction {
public:
    explicit CharacterAction(unsigned int) {}
    virtual ~CharacterAction() = default;
    CharacterAction(const CharacterAction&) = delete;
    CharacterAction& operator=(const CharacterAction&) = delete;

    // The packet that carries the action; the caller owns it. Null when the action is not sent.
    virtual NetPacket* GetNetPacket() = 0;
    // The object id of the character that acts.
    virtual unsigned int GetObjectId() const = 0;
};

} // namespace GAME
