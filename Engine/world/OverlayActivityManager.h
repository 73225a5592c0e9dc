#pragma once

#include "core/EngineApi.h"

#include <memory>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class OverlayActivity;

// The activities drawn over the game screen, in the order they were added. The engine advances
// them each frame and clears them when the world unloads; the host draws them. Finished ones stay
// in the list, neither advanced nor drawn, until removed or cleared. Main thread.
class GAME_API OverlayActivityManager {
public:
    OverlayActivityManager();
    ~OverlayActivityManager();
    OverlayActivityManager(const OverlayActivityManager&) = delete;
    OverlayActivityManager& operator=(const OverlayActivityManager&) = delete;

    // The manager owns the activity from then on (null, or one it holds already, is ignored).
    void AddActivity(OverlayActivity* activity);
    // Takes the activity out of the list without deleting it: the caller owns it again.
    void RemoveActivity(OverlayActivity* activity);
    int GetNumActivities() const { return static_cast<int>(activities_.size()); }

    // Advances and draws the activities that are not finished, in list order.
    void Update(int elapsedMilliseconds);
    void Render(GraphicsCanvas& canvas) const;
    // Deletes every activity.
    void Clear();

private:
    std::vector<std::unique_ptr<OverlayActivity>> activities_;
};

} // namespace GAME
