#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/threads/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace GAME {

class Region;

// Where the ground of a world's levels (what holds things up without being an entity: the
// terrain, as its editing pass rebuilds it, and a grid's cells) changed lately, each change
// numbered in order. Whatever leans on the ground keeps the number of the last change it knows
// of and asks whether a later one met its box: the ground sends no word to anyone, so any number
// of askers may keep up.
//
// Boxes are kept in world coordinates (a region's offset plus its own coordinates), the frame the
// world's collision queries move between regions by. Only the latest kKept changes keep a box of
// their own; older ones merge into one box, so a question about an old number may answer yes for
// a change elsewhere, but never no for one that met the box.
//
// Any thread: a level's ground may be built on its loading thread while the main thread asks.
class GAME_API GroundEdits {
public:
    static constexpr std::size_t kKept = 64;

    // The ground of the region changed inside the box (the region's coordinates). Nothing for a
    // region outside a world.
    static void Note(const Region* region, const ABBox& box);
    // The changes of the region's world; null for a region outside a world.
    static GroundEdits* Of(const Region* region);

    void Add(const Region& region, const ABBox& box);
    // The number of the latest change; 0 before the first.
    std::uint64_t GetLatest() const { return latest_.load(std::memory_order_acquire); }
    // Whether a change numbered after `seen` may have met the box (the region's coordinates);
    // `seen` becomes the number of the latest change looked at.
    bool MetSince(std::uint64_t& seen, const Region& region, const ABBox& box) const;

private:
    struct Change {
        std::uint64_t number;
        ABBox box;
    };

    static ABBox InWorld(const Region& region, const ABBox& box);

    mutable CriticalSection lock_;
    std::atomic<std::uint64_t> latest_{0};
    std::deque<Change> recent_;
    // The changes that fell off the list: the box around them all and the latest of their numbers
    // (0 while none has).
    ABBox older_;
    std::uint64_t olderLatest_ = 0;
};

} // namespace GAME
