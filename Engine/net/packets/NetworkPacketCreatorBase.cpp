/*
 * Turns type numbers and raw datagrams into packet objects. CreatePacket maps each engine-built
 * type to its class and returns null for the rest, and derived creators override it for game
 * types. CreatePacketFromDatagram checks the header's size and type fields and builds the packet
 * through that virtual call. It gives replication packets their source, parses the payload, and
 * only then keeps a copy of the datagram. The reason for a failure goes out through the optional
 * result pointer.
 */
#include "net/packets/NetworkPacketCreatorBase.h"

#include "net/packets/ChatPacket.h"
#include "net/packets/RemoveEntityPacket.h"
#include "net/packets/control/ClientDisconnectPacket.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "net/packets/control/ClientServerQueryPacket.h"
#include "net/packets/control/ConnectionVerifyPacket.h"
#include "net/packets/control/DisconnectClientPacket.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/packets/control/HeartbeatResponsePacket.h"
#include "net/packets/control/LinkControlAckPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/RemoveClientPacket.h"
#include "net/packets/control/RequestResendPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"
#include "net/replication/CharacterActionPacket.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/SpawnActorPacket.h"

namespace GAME {

NetworkPacketCreatorBase::~NetworkPacketCreatorBase() = default;

std::unique_ptr<NetPacket> NetworkPacketCreatorBase::CreatePacket(PACKET_TYPE type)
{
    switch (type) {
    case PACKET_CLIENT_SERVER_QUERY: return std::make_unique<ClientServerQueryPacket>();
    case PACKET_SERVER_ANNOUNCE: return std::make_unique<ServerAnnouncePacket>();
    case PACKET_SERVER_CONNECT_REQUEST: return std::make_unique<ServerConnectRequestPacket>();
    case PACKET_SERVER_CONNECT_ACK: return std::make_unique<ServerConnectAckPacket>();
    case PACKET_SERVER_CONNECT_REJECT: return std::make_unique<ServerConnectRejectPacket>();
    case PACKET_CONNECTION_VERIFY: return std::make_unique<ConnectionVerifyPacket>();
    case PACKET_CLIENT_READY: return std::make_unique<ClientReadyPacket>();
    case PACKET_DISCONNECT_CLIENT: return std::make_unique<DisconnectClientPacket>();
    case PACKET_HEARTBEAT: return std::make_unique<HeartbeatPacket>();
    case PACKET_HEARTBEAT_RESPONSE: return std::make_unique<HeartbeatResponsePacket>();
    case PACKET_CLIENT_DISCONNECT: return std::make_unique<ClientDisconnectPacket>();
    case PACKET_REMOVE_CLIENT: return std::make_unique<RemoveClientPacket>();
    case PACKET_REQUEST_RESEND: return std::make_unique<RequestResendPacket>();
    case PACKET_LINK_CONTROL_ACK: return std::make_unique<LinkControlAckPacket>();
    case PACKET_LINK_MTU_TEST: return std::make_unique<LinkMTUTestPacket>();
    case PACKET_FRAGMENT: return std::make_unique<FragmentPacket>();
    case PACKET_CHAT: return std::make_unique<ChatPacket>();
    case PACKET_REMOVE_ENTITY: return std::make_unique<RemoveEntityPacket>();
    case PACKET_SPAWN_ACTOR: return std::make_unique<SpawnActorPacket>();
    case PACKET_CHARACTER_ACTION: return std::make_unique<CharacterActionPacket>();
    // This includes PACKET_SERVER_SPAWN_COMPLETE and the numbers without a name; the datagram path
    // reports all of these as UnknownType.
    default: return nullptr;
    }
}

std::unique_ptr<NetPacket> NetworkPacketCreatorBase::CreatePacketFromDatagram(const unsigned char* data,
                                                                              unsigned int size,
                                                                              DatagramResult* result,
                                                                              const ReplicationSource* source)
{
    // Records the reason only when the caller asked for one and yields a null packet, so each
    // check below returns in one line.
    auto fail = [result](DatagramResult why) {
        if (result != nullptr)
            *result = why;
        return nullptr;
    };
    if (data == nullptr || size < NetPacketHeader::kSize)
        return fail(DatagramResult::TooShort);
    // The header opens with a u16 total size. For example, on a 32-byte datagram a field of 19 or
    // a field of 40 is refused, while 28 passes.
    const unsigned int sizeField = LoadLittleEndian16(data);
    if (sizeField < NetPacketHeader::kSize || sizeField > size)
        return fail(DatagramResult::BadSizeField);
    // The third byte is the type; comparing it with the limit before the cast keeps the value
    // inside the enum's range.
    const unsigned int type = data[2];
    if (type >= PACKET_TYPE_LIMIT)
        return fail(DatagramResult::UnknownType);
    std::unique_ptr<NetPacket> packet = CreatePacket(static_cast<PACKET_TYPE>(type));
    if (packet == nullptr)
        return fail(DatagramResult::UnknownType);
    // Links the packet to the creator that made it, which may be a derived game creator rather
    // than this base.
    packet->SetNetPacketCreator(this);
    // Only object-interaction packets carry entities. The source has to be in place before
    // CopyInbound so the reader can judge each entity it meets; with no source, none is set.
    auto* carrier = dynamic_cast<ObjectInteractionPacket*>(packet.get());
    if (carrier != nullptr && source != nullptr)
        carrier->SetReplicationSource(*source);
    if (!packet->CopyInbound(data, size)) {
        // A refused entity is reported apart from a plain parse failure; returning here destroys
        // the packet.
        const bool refused = carrier != nullptr && carrier->WasEntityRefused();
        return fail(refused ? DatagramResult::RefusedEntity : DatagramResult::Malformed);
    }
    // The copy is made only after a successful parse, so a failed datagram is never stored on a
    // packet.
    packet->SetReceiveBuffer(std::vector<unsigned char>(data, data + size));
    if (result != nullptr)
        *result = DatagramResult::Ok;
    return packet;
}

} // namespace GAME
