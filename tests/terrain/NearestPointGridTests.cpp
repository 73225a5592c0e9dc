// The grid of plan points against a scan of every point: the same nearest point, ties going to
// the lowest index, for positions inside, on the border of and far outside the points' box.
#include "terrain/mesh/NearestPointGrid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace GAME {
namespace {

using Position = TriangulationData::PlanPosition;

std::uint32_t Scan(const std::vector<Position>& points, double x, double y)
{
    std::uint32_t best = NearestPointGrid::kNone;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = double(points[i].x) - x;
        const double dy = double(points[i].y) - y;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = std::uint32_t(i);
        }
    }
    return best;
}

TEST(NearestPointGrid, AnswersAsAScanOfEveryPointDoes)
{
    std::mt19937 random(8);
    struct Layout {
        const char* what;
        std::vector<Position> points;
    };
    std::vector<Layout> layouts;
    Layout spread{"spread", {}};
    std::uniform_real_distribution<float> across(-50.0f, 50.0f);
    for (int i = 0; i < 3000; ++i)
        spread.points.push_back({across(random), across(random)});
    layouts.push_back(spread);
    // Clustered in one corner with a few far away: most cells stay empty.
    Layout clustered{"clustered", {}};
    std::uniform_real_distribution<float> corner(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
        clustered.points.push_back({corner(random), corner(random)});
    clustered.points.push_back({900.0f, 900.0f});
    clustered.points.push_back({-900.0f, 10.0f});
    layouts.push_back(clustered);
    // A lattice with repeated points: many ties, and equal positions under two indices.
    Layout lattice{"lattice", {}};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            lattice.points.push_back({float(x), float(y)});
    lattice.points.push_back({3.0f, 4.0f});
    layouts.push_back(lattice);
    layouts.push_back({"one point", {{2.0f, -3.0f}}});
    layouts.push_back({"on a line", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}});

    for (const Layout& layout : layouts) {
        const NearestPointGrid grid(layout.points);
        std::uniform_real_distribution<double> query(-1200.0, 1200.0);
        std::uniform_real_distribution<double> near(-2.0, 32.0);
        for (int i = 0; i < 2000; ++i) {
            const double x = i % 2 == 0 ? query(random) : near(random);
            const double y = i % 2 == 0 ? query(random) : near(random);
            ASSERT_EQ(grid.Nearest(x, y), Scan(layout.points, x, y)) << layout.what << " at " << x << "," << y;
        }
        // Half-way between lattice points, and on the points themselves.
        for (double x = -0.5; x < 31.0; x += 0.5)
            for (double y = -0.5; y < 31.0; y += 0.5)
                ASSERT_EQ(grid.Nearest(x, y), Scan(layout.points, x, y)) << layout.what << " at " << x << "," << y;
    }
    EXPECT_EQ(NearestPointGrid(std::vector<Position>{}).Nearest(1.0, 1.0), NearestPointGrid::kNone);
}

} // namespace
} // namespace GAME
