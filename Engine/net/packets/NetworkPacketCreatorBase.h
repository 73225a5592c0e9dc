#pragma once

#include "core/EngineApi.h"
#include "net/packets/PacketTypes.h"

#include <memory>

namespace GAME {

class NetPacket;
struct ReplicationSource;

// Makes packet objects by type number. This base makes the engine's link-level packets and the
// chat, entity-removal, actor-spawn and character-action packets; the game derives from it to
// add its own types and hands its creator to the sockets and connections. Main thread.
class GAME_API NetworkPacketCreatorBase {
public:
    enum class DatagramResult {
        Ok,
        TooShort,      // under the 20-byte header
        BadSizeField,  // header size below 20 or beyond the datagram
        UnknownType,   // no packet class for the type
        Malformed,     // the payload does not parse
        RefusedEntity, // an object id carries an entity its sender may not send
    };

    NetworkPacketCreatorBase() = default;
    virtual ~NetworkPacketCreatorBase();

    // A new packet of the type, or null for a type this creator does not make.
    virtual std::unique_ptr<NetPacket> CreatePacket(PACKET_TYPE type);

    // Checks a received datagram's header, makes the packet for its type and reads the payload;
    // the datagram becomes the packet's receive buffer. Null when any step fails (`result` says
    // which). A datagram longer than its header's size is taken whole. Object ids carry entities
    // only as `source` allows (none without one); a packet that fails is destroyed with every
    // entity made for it.
    std::unique_ptr<NetPacket> CreatePacketFromDatagram(const unsigned char* data, unsigned int size,
                                                        DatagramResult* result = nullptr,
                                                        const ReplicationSource* source = nullptr);
};

} // namespace GAME
