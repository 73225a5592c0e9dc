// Fading the lattice walls between the eye and the focus: the walls the fill reaches fall to the
// least opacity, corner posts follow their faintest wall, and everything recovers the next time.
#include "terrain/grid/GridWallFading.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

constexpr float kMin = 0.2f;

// A corridor of `cells` cells along X on one floor: walls all along both long sides and across
// both ends.
Array3D<signed char> Corridor(int cells)
{
    Array3D<signed char> lattice(2 * cells + 1, 1, 3);
    for (int i = 0; i <= 2 * cells; ++i) {
        lattice.At(i, 0, 0) = 1;
        lattice.At(i, 0, 2) = 1;
    }
    for (int k = 0; k <= 2; ++k) {
        lattice.At(0, 0, k) = 1;
        lattice.At(2 * cells, 0, k) = 1;
    }
    return lattice;
}

class GridWallFade : public ::testing::Test {
protected:
    void Start(const Array3D<signed char>& grid)
    {
        lattice = grid;
        fading.Resize(grid.GetDimX(), grid.GetDimY(), grid.GetDimZ());
    }
    // The eye south of the focus in cell 1: the fill starts at the wall on the south (k = 0).
    void LookFromTheSouth(float elapsed) { fading.Update(lattice, Vec3(1, 1, 1), kMin, eye, focus, elapsed); }

    Array3D<signed char> lattice;
    GridWallFading fading;
    Vec3 focus{1.5f, 0.0f, 0.5f};
    Vec3 eye{1.5f, 5.0f, -5.0f};
};

TEST_F(GridWallFade, TheWallFacingTheEyeFadesToTheMinimumAndRecoversOnTheNextCall)
{
    Start(Corridor(3));
    LookFromTheSouth(400.0f);
    for (int i = 0; i <= 6; ++i) {
        EXPECT_FLOAT_EQ(fading.GetOpacity(i, 0, 0), kMin) << "south wall and its corners, " << i;
        EXPECT_EQ(fading.GetOpacity(i, 0, 2), 1.0f) << "the north wall is behind the focus, " << i;
    }
    EXPECT_EQ(fading.GetOpacity(0, 0, 1), 1.0f) << "the end walls are not between eye and focus";
    EXPECT_EQ(fading.GetOpacity(6, 0, 1), 1.0f);

    // The focus leaves the grid: nothing fades, everything gains 0.0025 x 400 = 1.
    fading.Update(lattice, Vec3(1, 1, 1), kMin, eye, Vec3(100, 0, 100), 400.0f);
    for (int i = 0; i <= 6; ++i)
        for (int k = 0; k <= 2; ++k)
            EXPECT_EQ(fading.GetOpacity(i, 0, k), 1.0f) << i << "," << k;
}

TEST_F(GridWallFade, AShortStepFadesByTwiceWhatItRecovers)
{
    Start(Corridor(3));
    LookFromTheSouth(40.0f);
    EXPECT_FLOAT_EQ(fading.GetOpacity(3, 0, 0), 1.0f - 0.2f);
    LookFromTheSouth(40.0f);
    EXPECT_FLOAT_EQ(fading.GetOpacity(3, 0, 0), 1.0f - 0.2f + 0.1f - 0.2f);
    EXPECT_FLOAT_EQ(fading.GetOpacity(2, 0, 0), fading.GetOpacity(3, 0, 0)) << "a corner takes its faintest wall";
}

TEST_F(GridWallFade, AWallWithAnEmptyEndCornerNeverFades)
{
    Array3D<signed char> grid = Corridor(3);
    grid.At(4, 0, 0) = 0;
    Start(grid);
    LookFromTheSouth(400.0f);
    EXPECT_EQ(fading.GetOpacity(3, 0, 0), 1.0f) << "the wall the fill starts at";
    EXPECT_EQ(fading.GetOpacity(5, 0, 0), 1.0f);
    EXPECT_EQ(fading.GetOpacity(1, 0, 0), 1.0f) << "nothing reaches past it";
}

TEST_F(GridWallFade, ACrossingWallBetweenEyeAndFocusIsFollowed)
{
    // A wall runs north from the south wall at i = 2 (x = 1) into the corridor.
    Array3D<signed char> grid = Corridor(3);
    grid.At(2, 0, 1) = 1;
    Start(grid);
    // Focus in cell 2, eye to the south-west: the fill starts at (5, 0) and turns north at
    // x = 1, which lies between the eye (0.5) and the focus (2.5).
    fading.Update(grid, Vec3(1, 1, 1), kMin, Vec3(0.5f, 5.0f, -5.0f), Vec3(2.5f, 0.0f, 0.5f), 400.0f);
    EXPECT_FLOAT_EQ(fading.GetOpacity(5, 0, 0), kMin);
    EXPECT_FLOAT_EQ(fading.GetOpacity(2, 0, 1), kMin);

    // With the eye to the south-east, x = 1 is not between them: the crossing wall stays.
    fading.Clear();
    fading.Update(grid, Vec3(1, 1, 1), kMin, Vec3(6.0f, 5.0f, -5.0f), Vec3(2.5f, 0.0f, 0.5f), 400.0f);
    EXPECT_FLOAT_EQ(fading.GetOpacity(5, 0, 0), kMin);
    EXPECT_EQ(fading.GetOpacity(2, 0, 1), 1.0f);
}

TEST_F(GridWallFade, AVeryLongWallNeedsNoDeepRecursion)
{
    constexpr int kCells = 2500; // 5,000 wall segments along the two long sides
    Start(Corridor(kCells));
    focus = Vec3(1.5f, 0.0f, 0.5f);
    LookFromTheSouth(400.0f);
    EXPECT_FLOAT_EQ(fading.GetOpacity(2 * kCells - 1, 0, 0), kMin) << "the far end of the wall";
    EXPECT_FLOAT_EQ(fading.GetOpacity(1, 0, 0), kMin);
}

} // namespace
} // namespace GAME
