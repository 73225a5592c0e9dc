#pragma once

#include "core/EngineApi.h"

namespace GAME {

// Packet type numbers of the game protocol (0 to 126). The engine implements the link-level
// types named here; every other number belongs to packets that the game's creator makes.
enum PACKET_TYPE : int {
    PACKET_CLIENT_SERVER_QUERY = 0,
    PACKET_SERVER_ANNOUNCE = 1,
    PACKET_SERVER_CONNECT_REQUEST = 2,
    PACKET_SERVER_CONNECT_ACK = 3,
    PACKET_SERVER_CONNECT_REJECT = 4,
    PACKET_CONNECTION_VERIFY = 5,
    PACKET_CLIENT_READY = 6,
    PACKET_DISCONNECT_CLIENT = 7,
    PACKET_HEARTBEAT = 8,
    PACKET_HEARTBEAT_RESPONSE = 9,
    PACKET_CLIENT_DISCONNECT = 10,
    PACKET_REMOVE_CLIENT = 11,
    PACKET_REQUEST_RESEND = 12,
    PACKET_LINK_CONTROL_ACK = 13,
    PACKET_LINK_MTU_TEST = 14,
    PACKET_FRAGMENT = 15,
    PACKET_CHAT = 18,
    PACKET_REMOVE_ENTITY = 19,
    PACKET_SPAWN_ACTOR = 31,
    PACKET_SERVER_SPAWN_COMPLETE = 34,
    PACKET_CHARACTER_ACTION = 62,
    PACKET_TYPE_LIMIT = 127, // first number that is not a packet type
};

// Which packets may cross a link that is still being set up: link-control packets flow in
// every link state, game packets only over an established link.
enum PACKET_CLASS : int {
    PACKET_CLASS_GAME = 1,
    PACKET_CLASS_LINK_CONTROL = 2,
};

// The type's name, or "Unknown Packet Type" for a number without one.
GAME_API const char* GetPacketTypeAsText(PACKET_TYPE type);

} // namespace GAME
