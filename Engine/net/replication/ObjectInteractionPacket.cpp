/*
 * Implements the id bookkeeping of object-carrying packets. RegisterId collects the ids, and
 * CheckObjects decides per host which ids must carry their entities. FinishObjectProcessing lets
 * every id complete its replication. Lookups go to the packet's own replication world, or to the
 * engine's when none is set.
 */
#include "net/replication/ObjectInteractionPacket.h"

#include "core/system/Log.h"
#include "entities/Entity.h"
#include "net/NetworkEntityList.h"
#include "net/replication/ReplicationWorld.h"
#include "net/replication/SmartObjectId.h"

namespace GAME {

void ObjectInteractionPacket::RegisterId(SmartObjectId* id)
{
    if (id != nullptr)
        ids_.push_back(id);
}

ReplicationWorld& ObjectInteractionPacket::GetReplicationWorld() const
{
    // A null world in the source falls back to the shared engine world.
    return source_.world != nullptr ? *source_.world : ReplicationWorld::Engine();
}

bool ObjectInteractionPacket::CheckObjects(int host)
{
    if (ids_.empty())
        return true;
    const ReplicationWorld& world = GetReplicationWorld();
    NetworkEntityList* list = world.GetEntityList();
    bool hostHoldsOne = false;
    std::vector<Entity*> carried;
    for (SmartObjectId* id : ids_) {
        // An id that allows null and holds 0 is skipped, so it neither counts as held nor gets
        // carried.
        if (id->IsNullAllowed() && id->GetId() == 0)
            continue;
        Object* object = world.FindObject(id->GetId());
        // Ids that resolve to nothing, or to an object that is not an Entity, are also skipped.
        if (object == nullptr || !object->IsA(Entity::classInfo))
            continue;
        auto* entity = static_cast<Entity*>(object);
        // Without an entity list, every resolved entity counts as missing on the host and is
        // marked to be carried.
        if (list != nullptr && list->IsEntityExistOnClient(host, entity)) {
            id->MarkForReplication(false);
            hostHoldsOne = true;
        } else {
            id->MarkForReplication(true);
            carried.push_back(entity);
        }
    }
    // Carried entities go on the host's list only when the host holds at least one named entity.
    // Otherwise the packet is not sent, so nothing is recorded.
    if (hostHoldsOne && list != nullptr) {
        for (Entity* entity : carried) {
            list->AddEntity(host, entity, FrustumEntry::kAcknowledged);
            LogMessage(LOG_INFO, "Replicating entity %d (%s) implicitly on host %d.",
                       static_cast<int>(entity->GetObjectId()), entity->GetObjectName(), host);
        }
    }
    // With ids registered but none resolving to a held entity, the result is false, even when
    // every id was skipped.
    return hostHoldsOne;
}

void ObjectInteractionPacket::FinishObjectProcessing()
{
    for (SmartObjectId* id : ids_)
        id->FinishReplication();
}

} // namespace GAME
