// The dirty-rectangle set on layouts that used to multiply its pieces: its pieces are the
// area's vertical strips, so they never outnumber the corners of the area and do not depend on
// how the area was added. Each layout is checked against a bitmap of the cells added.
#include "graphics/DirtyRectSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The cells of a side x side area, with what the set read back over them.
class Coverage {
public:
    explicit Coverage(int side) : side_(side), added_(std::size_t(side) * side, 0) {}

    void Add(const DirtyRect& rect)
    {
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                added_[Index(x, y)] = 1;
    }
    // Fails unless the set's pieces are disjoint and cover exactly the cells added.
    void ExpectCoveredOnceBy(const DirtyRectSet& set, const std::string& what) const
    {
        std::vector<int> stored(added_.size(), 0);
        for (int i = 0; i < set.GetNumRects(); ++i) {
            const DirtyRect& rect = set.GetRect(i);
            ASSERT_GT(rect.width, 0) << what;
            ASSERT_GT(rect.height, 0) << what;
            ASSERT_TRUE(rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= side_ && rect.y + rect.height <= side_) << what;
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                for (int x = rect.x; x < rect.x + rect.width; ++x)
                    ASSERT_EQ(stored[Index(x, y)]++, 0) << what << ": " << x << "," << y << " twice";
        }
        EXPECT_EQ(stored, std::vector<int>(added_.begin(), added_.end())) << what;
    }
    // The corners of the outline of the area: at each grid point, one for a lone covered or
    // uncovered cell among the four around it, two where two diagonal cells are covered.
    int CountCorners() const
    {
        int corners = 0;
        for (int y = 0; y <= side_; ++y) {
            for (int x = 0; x <= side_; ++x) {
                const bool a = At(x - 1, y - 1), b = At(x, y - 1), c = At(x - 1, y), d = At(x, y);
                const int covered = int(a) + int(b) + int(c) + int(d);
                if (covered == 1 || covered == 3)
                    ++corners;
                else if (covered == 2 && a == d)
                    corners += 2;
            }
        }
        return corners;
    }

private:
    std::size_t Index(int x, int y) const { return std::size_t(y) * std::size_t(side_) + std::size_t(x); }
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < side_ && y < side_ && added_[Index(x, y)] != 0; }

    int side_;
    std::vector<std::uint8_t> added_;
};

std::vector<DirtyRect> Pieces(const DirtyRectSet& set)
{
    std::vector<DirtyRect> pieces;
    for (int i = 0; i < set.GetNumRects(); ++i)
        pieces.push_back(set.GetRect(i));
    return pieces;
}

TEST(DirtyRectSetLayouts, PiecesNeverOutnumberTheCornersOfTheArea)
{
    struct Layout {
        const char* what;
        int side;
        std::vector<DirtyRect> rects;
        int pieces = -1; // when known
    };
    std::vector<Layout> layouts;
    // Tall thin rectangles, each one row lower and two columns right of the last: the rows
    // between hold up to 150 runs each, yet there are 150 strips.
    Layout stairs{"staircase", 450, {}, 150};
    for (int i = 0; i < 150; ++i)
        stairs.rects.emplace_back(2 * i, i, 1, 150);
    layouts.push_back(stairs);
    // The same lying down: one run in every other row.
    Layout lying{"lying staircase", 450, {}, 150};
    for (int i = 0; i < 150; ++i)
        lying.rects.emplace_back(i, 2 * i, 150, 1);
    layouts.push_back(lying);
    // 12 x 12 squares scattered until they cover most of the area.
    std::mt19937 random(12);
    Layout scattered{"scattered squares", 256, {}};
    for (int i = 0; i < 2000; ++i)
        scattered.rects.push_back(DirtyRect{int(random() % 245), int(random() % 245), 12, 12});
    layouts.push_back(scattered);
    // A grid of crossing bars: its cells between the bars need pieces of their own.
    Layout bars{"crossing bars", 200, {}};
    for (int i = 0; i < 20; ++i) {
        bars.rects.emplace_back(i * 10, 0, 2, 200);
        bars.rects.emplace_back(0, i * 10, 200, 2);
    }
    layouts.push_back(bars);

    for (const Layout& layout : layouts) {
        Coverage coverage(layout.side);
        DirtyRectSet set;
        for (const DirtyRect& rect : layout.rects) {
            set.AddRect(rect);
            coverage.Add(rect);
        }
        coverage.ExpectCoveredOnceBy(set, layout.what);
        EXPECT_LE(set.GetNumRects(), coverage.CountCorners()) << layout.what;
        if (layout.pieces >= 0) {
            EXPECT_EQ(set.GetNumRects(), layout.pieces) << layout.what;
        }

        // In another order, and read between the additions, the same pieces come out.
        std::vector<DirtyRect> shuffled = layout.rects;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        DirtyRectSet again;
        for (std::size_t i = 0; i < shuffled.size(); ++i) {
            again.AddRect(shuffled[i]);
            if (i % 97 == 0)
                again.GetNumRects();
        }
        EXPECT_EQ(Pieces(again), Pieces(set)) << layout.what;
    }
}

TEST(DirtyRectSetLayouts, CellsLeftOfAndAboveZeroAndAcrossBlocks)
{
    // Rectangles around the origin and across the set's 32-cell blocks, shifted back into a
    // bitmap: the same cells, once each.
    constexpr int kShift = 100;
    std::mt19937 random(4);
    for (int round = 0; round < 50; ++round) {
        DirtyRectSet set;
        Coverage coverage(2 * kShift);
        for (int i = 0; i < 20; ++i) {
            const DirtyRect rect{int(random() % 150) - 90, int(random() % 150) - 90, 1 + int(random() % 40),
                                 1 + int(random() % 40)};
            set.AddRect(rect);
            coverage.Add(DirtyRect(rect.x + kShift, rect.y + kShift, rect.width, rect.height));
        }
        DirtyRectSet shifted;
        for (int i = 0; i < set.GetNumRects(); ++i) {
            const DirtyRect& r = set.GetRect(i);
            shifted.AddRect(DirtyRect(r.x + kShift, r.y + kShift, r.width, r.height));
        }
        EXPECT_EQ(shifted.GetNumRects(), set.GetNumRects()) << "round " << round;
        coverage.ExpectCoveredOnceBy(shifted, "round " + std::to_string(round));
    }
}

TEST(DirtyRectSetLayouts, AnAreaPastTheBlockLimitIsCoveredByItsBoundingRectangle)
{
    DirtyRectSet set;
    set.AddRect(DirtyRect(0, 0, 10, 10));
    // Far more cells than the set keeps one by one: it keeps the bounding rectangle instead, in
    // pieces an int can say, and covers at least every cell added.
    set.AddRect(DirtyRect(INT_MIN, -5, INT_MAX, 3));
    set.AddRect(DirtyRect(-1000, INT_MAX - 10, 2000, 10));
    set.AddRect(DirtyRect(5, 5, 10, 10));
    const DirtyRect bound = set.GetBoundingRect();
    EXPECT_EQ(bound.x, INT_MIN);
    EXPECT_EQ(bound.y, -5);
    std::int64_t area = 0;
    for (int i = 0; i < set.GetNumRects(); ++i) {
        const DirtyRect& r = set.GetRect(i);
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        area += std::int64_t(r.width) * r.height;
    }
    const std::int64_t boundWidth = std::int64_t(1000) - INT_MIN;
    const std::int64_t boundHeight = std::int64_t(INT_MAX) + 5;
    EXPECT_EQ(area, boundWidth * boundHeight);

    // Cleared, it keeps cells one by one again.
    set.Clear();
    set.AddRect(DirtyRect(0, 0, 10, 10));
    set.AddRect(DirtyRect(20, 0, 10, 10));
    EXPECT_EQ(Pieces(set), (std::vector<DirtyRect>{{0, 0, 10, 10}, {20, 0, 10, 10}}));
}

} // namespace
} // namespace GAME
