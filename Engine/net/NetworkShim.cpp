/*
 * Turns actors' actions and config commands into packets and sends them to the server through
 * whatever connection manager the engine holds. With statistics on, it also records each sent
 * packet per object and packet type. LogCharacterPacket fills a map from object id to a map from
 * type to record. GetPacketStats reads that map, and DumpPacketStatsToFile writes it out after the
 * manager's link statistics. Records are never removed here, so they last as long as the shim.
 */
#include "net/NetworkShim.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/TimeSystem.h"
#include "core/threads/Timer.h"
#include "entities/ActorConfigCommand.h"
#include "entities/CharacterAction.h"
#include "net/managers/ConnectionManager.h"
#include "net/packets/NetPacket.h"

#include <cstdio>

namespace GAME {
namespace {

ConnectionManager* CurrentConnectionManager()
{
    return gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
}

} // namespace

NetworkShim::~NetworkShim() = default;

void NetworkShim::SendCharacterAction(CharacterAction* action)
{
    if (action == nullptr)
        return;
    // The packet from GetNetPacket is owned here and deleted when the method returns, after
    // sending and counting.
    const std::unique_ptr<NetPacket> packet(action->GetNetPacket());
    if (packet == nullptr)
        return;
    // With no engine or no manager nothing is sent, yet the packet is still counted when
    // statistics are on.
    if (ConnectionManager* connections = CurrentConnectionManager())
        connections->SendPacketToServer(*packet);
    if (statistics_) {
        const PACKET_TYPE type = packet->GetPacketType();
        LogCharacterPacket(action->GetObjectId(), type, GetPacketTypeAsText(type));
    }
}

void NetworkShim::SendConfigCommand(std::unique_ptr<ActorConfigCommand> command)
{
    if (command == nullptr || !command->SupportsNetwork())
        return;
    const std::unique_ptr<NetPacket> packet(command->GetNetPacket());
    if (packet == nullptr)
        return;
    // The send time is stamped just before the packet goes out, as machine time cast to unsigned.
    packet->GetHeader().SetSendTime(static_cast<unsigned int>(GetMachineTime()));
    if (ConnectionManager* connections = CurrentConnectionManager())
        connections->SendPacketToServer(*packet);
    if (statistics_) {
        const PACKET_TYPE type = packet->GetPacketType();
        LogCharacterPacket(command->GetParentId(), type, GetPacketTypeAsText(type));
    }
}

void NetworkShim::LogCharacterPacket(unsigned int objectId, PACKET_TYPE type, const std::string& typeName)
{
    // operator[] creates an empty per-object map on that object's first packet.
    std::map<PACKET_TYPE, PacketStatRecord>& types = stats_[objectId];
    const unsigned long now = Timer::GetTime();
    // made is true only for the first packet of this type from this object.
    const auto [found, made] = types.try_emplace(type);
    PacketStatRecord& record = found->second;
    if (!made) {
        // The first packet of a kind names only its type; later ones find the object's name.
        const Object* object =
            ObjectManager::HasInstantiated() ? ObjectManager::Get()->GetObjectById(objectId) : nullptr;
        record.parentName = object != nullptr ? object->GetObjectName() : "Unable to get object name";
    }
    // The type name is rewritten on every packet, so the latest name given wins.
    record.typeName = typeName;
    record.Count(now);
}

const PacketStatRecord* NetworkShim::GetPacketStats(unsigned int objectId, PACKET_TYPE type) const
{
    const auto object = stats_.find(objectId);
    if (object == stats_.end())
        return nullptr;
    const auto record = object->second.find(type);
    // Null when either the object or the type was never counted.
    return record != object->second.end() ? &record->second : nullptr;
}

void NetworkShim::DumpPacketStatsToFile(const char* path) const
{
    if (path == nullptr)
        return;
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr)
        return;
    std::string link;
    if (ConnectionManager* connections = CurrentConnectionManager())
        connections->DumpStatsToString(link);
    if (!link.empty()) {
        std::fputs("Link Stats:\n", file);
        std::fputs(link.c_str(), file);
    }
    std::fputs("Verbose Packet Data\n", file);
    // One rate column per depth in PacketStatRecord::kDepths, then the total. Rows follow in
    // ascending object id, then packet type, which is the maps' key order.
    std::fputs("Object Id,Parent Name,Packet Type,", file);
    for (const unsigned int depth : PacketStatRecord::kDepths)
        std::fprintf(file, "Max Pkt Rate (avg over %u pkts),", depth);
    std::fputs("Total\n", file);
    for (const auto& [objectId, types] : stats_) {
        for (const auto& [type, record] : types) {
            std::fprintf(file, "%u,%s,%s,", objectId, record.parentName.c_str(), record.typeName.c_str());
            for (const NetworkRateCounter& counter : record.counters)
                std::fprintf(file, "%lu,", counter.GetRate());
            std::fprintf(file, "%u\n", record.total);
        }
    }
    std::fclose(file);
}

} // namespace GAME
