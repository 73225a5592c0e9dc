#include "core/objects/LinearProbe.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace GAME {
namespace {

// An entry moves back into the hole exactly when its home lies outside the cyclic range
// (hole, next]: on the ring's straight part and where the range wraps past the last slot.
TEST(LinearProbe, AnEntryFillsTheHoleOnlyWhenItsProbeCrossesIt)
{
    struct Case {
        std::size_t hole, next, home;
        bool moves;
    };
    // Ring positions as a table of 8 slots would number them.
    const Case cases[] = {
        {2, 3, 3, false}, // at its home, right after the hole
        {2, 4, 3, false}, // home between the hole and the entry
        {2, 4, 2, true},  // home is the hole itself
        {2, 4, 1, true},  // home before the hole
        {6, 1, 7, false}, // the range wraps: home after the hole, before the end
        {6, 1, 0, false}, // the range wraps: home at the start, before the entry
        {6, 1, 1, false}, // the range wraps: at its home
        {6, 1, 6, true},  // the range wraps: home is the hole
        {6, 1, 4, true},  // the range wraps: home before the hole
        {7, 0, 0, false}, // the hole at the last slot, the entry at its home in the first
        {7, 0, 7, true},  // the hole at the last slot is the entry's home
    };
    for (const Case& c : cases)
        EXPECT_EQ(MustFillHole(c.hole, c.next, c.home), c.moves) << c.hole << ' ' << c.next << ' ' << c.home;
}

} // namespace
} // namespace GAME
