/*
 * Keeps one FrustumEntry per client host, each mapping the host's entities to a time-out, and
 * answers questions about which host holds which entity. Entries are owned through unique_ptr in a
 * vector and found by a linear scan on host, so the first match wins. CreateNewClient adds an
 * entry only when the host has none, but ReturnFrustumEntry appends without that check;
 * StealFrustumEntryOfHost and ReturnFrustumEntry let a caller take an entry out and hand it back.
 * Bad adds and removes are logged and change nothing, while TestListValidity and DebugRender only
 * read the lists.
 */
#include "net/NetworkEntityList.h"

#include "core/Engine.h"
#include "core/math/Frustum.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "entities/Entity.h"
#include "entities/EntityListType.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "world/World.h"

#include <algorithm>

namespace GAME {

NetworkEntityList::~NetworkEntityList() = default;

// A repeated call for a known host does nothing, so the existing entry keeps its entities and its
// active flag.
void NetworkEntityList::CreateNewClient(int host)
{
    if (GetClient(host) == nullptr)
        entries_.push_back(std::make_unique<FrustumEntry>(host));
}

void NetworkEntityList::CreateNewClient(int host, const WorldFrustum& frustum)
{
    if (GetClient(host) == nullptr)
        entries_.push_back(std::make_unique<FrustumEntry>(host, frustum));
}

void NetworkEntityList::ActivateClient(int host)
{
    if (FrustumEntry* entry = GetClient(host))
        entry->active = true;
}

// The first entry with a matching host is returned, so a second entry for the same host, which
// only ReturnFrustumEntry can add, is never found here.
const FrustumEntry* NetworkEntityList::FindClient(int host) const
{
    for (const auto& entry : entries_) {
        if (entry->host == host)
            return entry.get();
    }
    return nullptr;
}

FrustumEntry* NetworkEntityList::GetClient(int host)
{
    // Reuses the const scan; casting the const away only gives back the access this non-const
    // method already has to entries the list owns.
    return const_cast<FrustumEntry*>(FindClient(host));
}

void NetworkEntityList::RemoveClient(int host)
{
    // Removes every entry for the host, unlike StealFrustumEntryOfHost, which takes only the
    // first.
    std::erase_if(entries_, [host](const auto& entry) { return entry->host == host; });
}

void NetworkEntityList::RemoveAllClients()
{
    entries_.clear();
}

void NetworkEntityList::AddEntity(int host, Entity* entity, int timeout)
{
    if (entity == nullptr)
        return;
    FrustumEntry* entry = GetClient(host);
    if (entry == nullptr) {
        LogMessage(LOG_ERROR, "NetworkEntityList::AddEntity - entity (%s) added to unknown host (%d).",
                   entity->GetObjectName(), host);
        return;
    }
    // emplace never overwrites, so on a duplicate the old time-out stays; an entity already marked
    // kAcknowledged stays acknowledged.
    if (!entry->entities.emplace(entity, timeout).second) {
        LogMessage(LOG_ERROR, "NetworkEntityList::AddEntity - attempt to add duplicate entity (%s) to host %d",
                   entity->GetObjectName(), host);
    }
}

void NetworkEntityList::RemoveEntity(int host, Entity* entity)
{
    if (entity == nullptr)
        return;
    FrustumEntry* entry = GetClient(host);
    if (entry == nullptr) {
        LogMessage(LOG_ERROR, "NetworkEntityList::RemoveEntity - entity (%s) removed from unknown host (%d).",
                   entity->GetObjectName(), host);
        return;
    }
    // A zero count means the entity was not on this host's list.
    if (entry->entities.erase(entity) == 0) {
        LogMessage(LOG_ERROR, "NetworkEntityList::RemoveEntity - attempt to remove nonexistent entity (%s) from host %d",
                   entity->GetObjectName(), host);
    }
}

void NetworkEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    // Erasing a key that is absent changes nothing, so hosts that never held the entity need no
    // check and produce no log.
    for (const auto& entry : entries_)
        entry->entities.erase(entity);
}

bool NetworkEntityList::IsEntityExistOnClient(int host, const Entity* entity) const
{
    const FrustumEntry* entry = FindClient(host);
    // The map is keyed by non-const Entity*, so the const is dropped only for the lookup; nothing
    // is modified.
    return entry != nullptr && entry->entities.count(const_cast<Entity*>(entity)) != 0;
}

bool NetworkEntityList::DoesEntityExistOnAnyClient(const Entity* entity) const
{
    return std::any_of(entries_.begin(), entries_.end(), [entity](const auto& entry) {
        return entry->entities.count(const_cast<Entity*>(entity)) != 0;
    });
}

void NetworkEntityList::RemoveTimeout(int host, Entity* entity)
{
    FrustumEntry* entry = GetClient(host);
    if (entry == nullptr)
        return;
    const auto found = entry->entities.find(entity);
    if (found == entry->entities.end())
        return;
    // Storing the sentinel in place of the time-out is what marks the entity acknowledged; an
    // unknown host or entity returns early without a log.
    found->second = FrustumEntry::kAcknowledged;
    LogMessage(LOG_INFO, "NetworkEntityList: Client %d acked entity %s.", host, entity->GetObjectName());
}

bool NetworkEntityList::IsClientActive(int host) const
{
    const FrustumEntry* entry = FindClient(host);
    return entry != nullptr && entry->active;
}

std::unique_ptr<FrustumEntry> NetworkEntityList::StealFrustumEntryOfHost(int host)
{
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [host](const auto& entry) { return entry->host == host; });
    if (found == entries_.end())
        return nullptr;
    // The moved-from slot holds null until erase removes it, so the vector never keeps a null
    // entry; later entries shift down one place.
    std::unique_ptr<FrustumEntry> entry = std::move(*found);
    entries_.erase(found);
    return entry;
}

void NetworkEntityList::ReturnFrustumEntry(std::unique_ptr<FrustumEntry> entry)
{
    // A null entry is ignored; a non-null one is appended even if the host already has an entry.
    if (entry != nullptr)
        entries_.push_back(std::move(entry));
}

int NetworkEntityList::TestListValidity() const
{
    // Without an object manager there is no deleted list to consult, so 0 is reported.
    if (!ObjectManager::HasInstantiated())
        return 0;
    const ObjectManager* objects = ObjectManager::Get();
    int found = 0;
    for (const auto& entry : entries_) {
        for (const auto& [entity, timeout] : entry->entities) {
            if (!objects->IsObjectOnDeletedList(entity))
                continue;
            LogMessage(LOG_ERROR, "Entity '%s' is pending destruction but is still on the client list for host %i",
                       entity->GetObjectName(), entry->host);
            ++found;
        }
    }
    return found;
}

void NetworkEntityList::DebugRender() const
{
    if (gEngine == nullptr || !gEngine->IsNetworkServer())
        return;
    gEngine->AddStatisticText("Network Client Updating:");
    World* world = gEngine->GetWorld();
    DebugRenderManager* debug = DebugRenderManager::Get();
    for (const auto& entry : entries_) {
        int spawned = 0;
        std::vector<Entity*> seen;
        if (world != nullptr && entry->frustum.GetRegion() != nullptr) {
            Region* region = entry->frustum.GetRegion();
            Frustum inflated;
            // Entities are gathered from this inflated frustum, drawn white around the green
            // region view, so the counts include the margin.
            entry->frustum.GetRegionFrustum().GetExpanded(Engine::GetClientEntityInflation(), inflated);
            debug->RenderFrustum(region, entry->frustum.GetRegionFrustum(), Color(0.0f, 1.0f, 0.0f, 1.0f));
            debug->RenderFrustum(region, inflated, Color(1.0f, 1.0f, 1.0f, 1.0f));
            world->GetEntitiesInFrustum(seen, WorldFrustum(region, inflated), false, ENTITY_LIST_INITIALIZED, false);
            // Each host's entities in a colour of their own: a channel is lit where its bit is clear.
            const Color hostColour((entry->host & 4) != 0 ? 0.0f : 1.0f, (entry->host & 2) != 0 ? 0.0f : 1.0f,
                                   (entry->host & 1) != 0 ? 0.0f : 1.0f, 1.0f);
            // For example host 5 (bits 101) clears red and blue and is drawn green, host 0 is
            // white, and hosts eight apart share a colour.
            for (Entity* entity : seen) {
                if (!entity->ShouldServerSpawn())
                    continue;
                debug->RenderBox(entity->GetRegion(), entity->GetRegionBoundingBox(), hostColour);
                ++spawned;
            }
        }
        // seen stays empty when there is no world or region, so the line then shows 0 spawned and
        // 0 total.
        gEngine->AddStatisticText("Client %d: %d entities spawned, %d total, %d in list.", entry->host, spawned,
                                  static_cast<int>(seen.size()), static_cast<int>(entry->entities.size()));
    }
}

} // namespace GAME
