#pragma once

#include "core/EngineApi.h"
#include "core/threads/Timer.h"
#include "net/NetworkEntityList.h"

namespace GAME {

// The server's lists: an entity put on a client's list counts as there for the current
// operation time-out, unless the client acknowledges it; when the time-out runs out the server
// forgets it and carries it again with the next packet that names it. While a client joins the
// time-out is padded (kJoinTimeout for kJoinPadMs after the latest join), because a joining client
// is slow to answer. Main thread only.
class GAME_API ServerEntityList : public NetworkEntityList {
public:
    static constexpr int kJoinTimeout = 15000;
    static constexpr int kJoinPadMs = 20000;

    void Update(int elapsedMs) override;
    // The base operation, then the join pad starts (again).
    void CreateNewClient(int host) override;
    void CreateNewClient(int host, const WorldFrustum& frustum) override;
    void AddEntityToAllClients(Entity* entity) override;
    // A new entity goes on every client's list with the current time-out.
    void HandleCreatedEntity(Entity* entity) override { AddEntityToAllClients(entity); }
    // Active clients whose view lies in a region.
    void GetClientFrustumList(std::vector<WorldFrustum>& frustums) override;
    // Copies the view into every entry of the host, making one (and padding) when there is none.
    void UpdateFrustum(int host, const WorldFrustum& frustum) override;

    bool IsTimeoutPadded() const { return padded_; }

private:
    void PadTimeout();

    SystemTimer timer_;
    bool padded_ = false;
};

} // namespace GAME
