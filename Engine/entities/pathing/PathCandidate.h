#pragma once

namespace GAME {

// A path the path finder weighs against the best so far: how far its end misses the point asked
// for, and its length. Plain value, any thread.
struct PathCandidate {
    float miss = 0.0f;
    float length = 0.0f;

    // A later candidate wins when it misses by no more; one that misses by a rounding error more
    // wins only when it is strictly shorter.
    bool Replaces(const PathCandidate& best) const
    {
        if (miss <= best.miss)
            return true;
        if (miss - best.miss <= (miss + 1.0f) * 1e-7f)
            return length < best.length;
        return false;
    }
};

} // namespace GAME
