#pragma once

namespace GAME {
class Engine;
class Region;
} // namespace GAME

// How the sample host brings its data in before the first frame. Main thread.

// Waits until the resource loader has loaded everything queued with high priority, and what those
// loads queued in turn (a mesh its shader), or for ten seconds at most.
void WaitForQueuedLoads(GAME::Engine& engine);

// Loads the region's level on its own thread and waits for it, post-loads it, and waits for what
// its entities draw with.
void LoadStartRegion(GAME::Engine& engine, GAME::Region& start);
