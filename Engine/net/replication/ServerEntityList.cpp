/*
 * Keeps the server's per-client entity lists with a countdown in milliseconds for each entity.
 * Update subtracts the elapsed time from every countdown and removes any entity whose countdown
 * reaches zero; acknowledged entities are never counted down. Making a client, directly or through
 * UpdateFrustum for an unknown host, starts a timer that holds the operation time-out at
 * kJoinTimeout. Update restores kDefaultOperationTimeout once kJoinPadMs have passed since the
 * latest join.
 */
#include "net/replication/ServerEntityList.h"

#include "core/system/Log.h"
#include "entities/Entity.h"

namespace GAME {

// The timer is reset on every join, so a second join during the pad extends it to kJoinPadMs from
// that join.
void ServerEntityList::PadTimeout()
{
    timer_.Reset();
    padded_ = true;
    SetLocalOperationTimeout(kJoinTimeout);
    LogMessage(LOG_WARNING, "NetworkEntityList: increasing timeout for client join.");
}

void ServerEntityList::CreateNewClient(int host)
{
    NetworkEntityList::CreateNewClient(host);
    PadTimeout();
}

void ServerEntityList::CreateNewClient(int host, const WorldFrustum& frustum)
{
    NetworkEntityList::CreateNewClient(host, frustum);
    PadTimeout();
}

// GetLocalOperationTimeout is read for each add, so entities added during a pad get 15000 ms.
void ServerEntityList::AddEntityToAllClients(Entity* entity)
{
    // By index: each AddEntity looks the host up again.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        AddEntity(entries_[i]->host, entity, GetLocalOperationTimeout());
}

void ServerEntityList::Update(int elapsedMs)
{
    std::vector<Entity*> expired;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        FrustumEntry& entry = *entries_[i];
        // Entities are collected first and removed after the scan, so entry.entities is not
        // changed while it is being iterated.
        expired.clear();
        for (auto& [entity, timeout] : entry.entities) {
            if (timeout == FrustumEntry::kAcknowledged)
                continue;
            // With a 15000 ms countdown and 16 ms frames, the 938th update leaves 15000 - 938*16 =
            // -8, and the entity is dropped.
            timeout -= elapsedMs;
            if (timeout <= 0)
                expired.push_back(entity);
        }
        for (Entity* entity : expired) {
            LogMessage(LOG_INFO, "NetworkEntityList: Removing entity (%s) from client %d due to timeout.",
                       entity->GetObjectName(), entry.host);
            RemoveEntity(entry.host, entity);
        }
    }
    // Ending the pad changes only later additions: countdowns already handed out keep running from
    // their padded value.
    if (padded_) {
        timer_.Update();
        if (timer_.GetTotalElapsedTime() >= kJoinPadMs) {
            padded_ = false;
            SetLocalOperationTimeout(kDefaultOperationTimeout);
            LogMessage(LOG_WARNING, "NetworkEntityList: Increased entity timeout ended.");
        }
    }
}

void ServerEntityList::GetClientFrustumList(std::vector<WorldFrustum>& frustums)
{
    // The caller's vector is appended to, not cleared.
    frustums.reserve(frustums.size() + entries_.size());
    for (const auto& entry : entries_) {
        if (entry->active && entry->frustum.GetRegion() != nullptr)
            frustums.push_back(entry->frustum);
    }
}

void ServerEntityList::UpdateFrustum(int host, const WorldFrustum& frustum)
{
    bool found = false;
    // Every entry of the host gets the view, in case there are several; with none, the overload
    // that takes the frustum makes one and pads.
    for (const auto& entry : entries_) {
        if (entry->host != host)
            continue;
        entry->frustum = frustum;
        found = true;
    }
    if (!found)
        CreateNewClient(host, frustum);
}

} // namespace GAME
