#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/threads/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace GAME {

class Region;

// Where the ground of a world's levels (what holds things up without being an entity: the
// terrain, as its editing pass rebuilds it, and a grid's cells) changed lately, each change
// numbered in order. Whatever leans on the ground keeps the number of the last change it knows
// of and asks whether a later one met its box: the ground sends no word to anyone, so any number
// of askers may keep up.
//
// Boxes are kept in world coordinates (a region's offset plus its own coordinates), the frame the
// world's collision queries move between regions by. Every change is kept by place: the world's
// plan is cut into columns kColumnWidth units wide, and a table of kTableSide x kTableSide of
// them, laid over the plan again every kTableSide columns, keeps in each the latest number of a
// change that reached it and the heights such changes reached. A question looks first at the few
// columns its box reaches: where none changed since, no change met the box, however many came.
// Where one did, the latest kKept changes answer by their own boxes; a question about changes
// older than those gets the columns' answer, which may be yes for a change that reached the same
// column (or one a whole table away) but missed the box, never no for one that met it.
//
// What leans on the ground also says how far it has taken the changes in (MarkSeen): whatever
// rests on the ground then rests on it as it stood at that change, which the ground may keep
// until then to tell what a resting thing lay on.
//
// Any thread: a level's ground may be built on its loading thread while the main thread asks.
class GAME_API GroundEdits {
public:
    static constexpr std::size_t kKept = 64;
    static constexpr float kColumnWidth = 4.0f;
    static constexpr int kTableSide = 64;
    static_assert((kTableSide & (kTableSide - 1)) == 0, "the table folds columns by their low bits");

    // The ground of the region changed inside the box (the region's coordinates): the change's
    // number, 0 for a region outside a world (which notes nothing).
    static std::uint64_t Note(const Region* region, const ABBox& box);
    // The changes of the region's world; null for a region outside a world.
    static GroundEdits* Of(const Region* region);

    // The change's number.
    std::uint64_t Add(const Region& region, const ABBox& box);
    // The number of the latest change; 0 before the first.
    std::uint64_t GetLatest() const { return latest_.load(std::memory_order_acquire); }
    // Whether a change numbered after `seen` may have met the box (the region's coordinates);
    // `seen` becomes the number of the latest change looked at. Where one may have and `reach` is
    // given, *reach becomes the height (the region's coordinates) that the changes which may
    // have met the box reach up to.
    bool MetSince(std::uint64_t& seen, const Region& region, const ABBox& box, float* reach = nullptr) const;

    // Everything that leans on the ground has taken in the changes up to `number`. The mark only
    // grows.
    void MarkSeen(std::uint64_t number);
    // The highest number MarkSeen was given; 0 before the first.
    std::uint64_t GetSeen() const { return seen_.load(std::memory_order_acquire); }

private:
    struct Change {
        std::uint64_t number;
        ABBox box;
    };

    // The changes that reached a column: the latest of their numbers (0 while none has) and the
    // heights they reached.
    struct Column {
        std::uint64_t number = 0;
        float low = 0.0f;
        float high = 0.0f;
    };

    static ABBox InWorld(const Region& region, const ABBox& box);
    // Calls visit(column) for each column of the table the box reaches, each once; the table must
    // be made.
    template <class Table, class Visit>
    static void ForEachColumn(Table& table, const ABBox& box, Visit visit);
    // Keeps the change by place.
    void File(const Change& change);
    // Whether a change numbered after `from` reached a column of the box at its heights; `high`
    // becomes the highest that such changes reached.
    bool ColumnsChangedSince(std::uint64_t from, const ABBox& box, float& high) const;

    mutable CriticalSection lock_;
    std::atomic<std::uint64_t> latest_{0};
    std::deque<Change> recent_;
    // kTableSide x kTableSide columns by x, then z; made at the first change.
    std::vector<Column> columns_;
    std::atomic<std::uint64_t> seen_{0};
};

} // namespace GAME
