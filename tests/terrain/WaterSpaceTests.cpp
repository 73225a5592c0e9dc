// The water's quad tree: every block, river segment and wave segment is found by a frustum query
// exactly as a filter over all of them finds it, also after edits move and remove them.
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterPath.h"
#include "terrain/water/WaterWaveSet.h"

#include "core/math/Coords.h"
#include "core/math/Frustum.h"

#include "WaterFixture.h"

#include "support/ControlPoints.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

namespace GAME {
namespace {

// Forwards to the shared support helper, so each call here passes the tangent and width
// explicitly.
ControlPoint Point(float x, float z, float tangentX, float tangentZ, float width)
{
    return TestSupport::MakeControlPoint(x, z, tangentX, tangentZ, width);
}

class WaterSpaceTest : public TestSupport::WaterFixture {
protected:
    // Sets both the water's grid size and the range of the random placements and eye positions
    // below.
    static constexpr unsigned int kSize = 256;

    // The water is set up before any test body runs, so the layer, river and wave set can read its
    // block counts, space and device.
    WaterSpaceTest() { big.Initialize(kSize, kSize, nullptr, nullptr); }

    // Every element the objects hold, found without the tree.
    std::vector<const WaterElement*> AllElements() const
    {
        std::vector<const WaterElement*> all;
        // The grid is walked in full and empty cells are skipped, so the reference list holds only
        // blocks that exist.
        for (unsigned z = 0; z < layer->GetNumBlocksZ(); ++z) {
            for (unsigned x = 0; x < layer->GetNumBlocksX(); ++x) {
                if (const WaterBlock* block = layer->GetBlock(x, z))
                    all.push_back(block);
            }
        }
        for (unsigned i = 0; i < river->GetNumSegments(); ++i)
            all.push_back(river->GetSegment(i));
        for (unsigned i = 0; i < shore->GetNumSegments(); ++i)
            all.push_back(shore->GetSegment(i));
        return all;
    }

    // Random tilted view frusta compared against the filter, plain and exact.
    void CompareFrusta(std::mt19937& random, int count)
    {
        // The tree must first hold exactly every element: comparing sets checks membership, and
        // the size check after it catches an element filed twice.
        const std::vector<const WaterElement*> all = AllElements();
        std::vector<WaterElement*> filed;
        big.GetSpace()->GetAllObjects(filed);
        ASSERT_EQ(std::set<const WaterElement*>(filed.begin(), filed.end()),
                  std::set<const WaterElement*>(all.begin(), all.end()));
        ASSERT_EQ(filed.size(), all.size()) << "each filed once";

        // Eyes may lie up to 20 units outside the grid on each side, so some frusta start off the
        // terrain.
        std::uniform_real_distribution<float> position(-20.0f, float(kSize) + 20.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int round = 0; round < count; ++round) {
            const Vec3 eye(position(random), 5.0f + 60.0f * unit(random), position(random));
            // The vertical part is between -0.2 and -1.2 before normalising, so every view looks
            // downward, while the horizontal parts range over -0.5 to 0.5.
            const Vec3 dir = Vec3(unit(random) - 0.5f, -0.2f - unit(random), unit(random) - 0.5f).Unit();
            const Coords view = Coords::LookAt(eye, eye + dir, {0, 1, 0});
            Frustum frustum;
            // Four side planes built from view-space unit normals (0.8² + 0.6² = 1) and turned
            // into world space; each passes through the eye, since its offset is minus the
            // normal's dot with the eye.
            for (const Vec3& n : {Vec3(0.8f, 0, 0.6f), Vec3(-0.8f, 0, 0.6f), Vec3(0, 0.8f, 0.6f), Vec3(0, -0.8f, 0.6f)}) {
                const Vec3 world = view.TransformVector(n);
                frustum.planes.push_back(Plane(world, -Dot(world, eye)));
            }
            // The far plane sits between 20 and 170 units beyond the eye along the view's z axis.
            frustum.planes.push_back(Plane(-view.zAxis, Dot(view.zAxis, eye) + 20.0f + 150.0f * unit(random)));
            // Each frustum is checked against both the plain and the exact box test, and the
            // reference filter uses the same test for each.
            for (bool exact : {false, true}) {
                std::vector<WaterElement*> found;
                big.GetSpace()->GetObjectsInFrustum(found, &frustum, 1, exact, nullptr);
                std::set<const WaterElement*> expected;
                for (const WaterElement* element : all) {
                    const ABBox& box = element->GetBoundingBox();
                    if (box.IntersectsFrustum(frustum) && (!exact || box.IntersectsFrustumExact(frustum)))
                        expected.insert(element);
                }
                ASSERT_EQ(std::set<const WaterElement*>(found.begin(), found.end()), expected)
                    << "round " << round << (exact ? ", exact" : "");
                // Set equality hides duplicates, so the count has to match as well.
                ASSERT_EQ(found.size(), expected.size()) << "each once";
            }
        }
    }

    Water big{nullptr};
    std::unique_ptr<WaterLayer> layer;
    std::unique_ptr<WaterPath> river;
    std::unique_ptr<WaterWaveSet> shore;
};

TEST_F(WaterSpaceTest, FrustumQueriesFindWhatAFilterFinds)
{
    Space<WaterElement>& space = *big.GetSpace();
    RenderDevice& device = *big.GetDevice();
    layer = std::make_unique<WaterLayer>(0, big.GetNumBlocksX(), big.GetNumBlocksZ(), 9.0f, space, device, &big);
    layer->Initialize("Pond", 1.0f, Vec2(kSize, kSize));
    std::mt19937 random(163);
    std::uniform_real_distribution<float> place(0.0f, float(kSize));
    // Radii cycle through 6, 26 and 46 (i % 3 gives 0, 1, 2), so small and large areas overlap.
    for (int i = 0; i < 12; ++i)
        layer->UpdateArea(Vec3(place(random), 0, place(random)), 6.0f + 20.0f * (i % 3), true);

    river = std::make_unique<WaterPath>(1, space, device, &big);
    river->Initialize("Pond", 1.5f, Point(10, 30, 15, 5, 4));
    shore = std::make_unique<WaterWaveSet>(2, space, device, &big);
    shore->Initialize(0.5f, Point(240, 10, 0, 12, 3));
    for (int i = 1; i < 8; ++i) {
        // River points step 32 in x from 42 to 234, and their z moves among 30, 55 and 80.
        river->AddControlPoint(Point(10.0f + 32.0f * i, 30.0f + 25.0f * float(i % 3), 12, -4.0f + 3.0f * i, 2.0f + i % 2));
        // Shore points alternate between x = 231 and x = 240 and climb in z from 43 to 241.
        shore->AddControlPoint(Point(240.0f - 9.0f * float(i % 2), 10.0f + 33.0f * i, 2, 10, 1.5f));
    }
    // More than 50 blocks ensures each frustum meets a mix of blocks and segments.
    ASSERT_GT(layer->GetNumBlocks(), 50u);
    CompareFrusta(random, 150);

    // Edits move, re-file and remove elements.
    ControlPoint* moved = river->GetCurrentControlPoint();
    ASSERT_NE(moved, nullptr);
    // The point is changed in place, so the following update call is what makes the river rebuild
    // and re-file its segments.
    moved->position = Vec2(200, 220);
    river->UpdateCurrentControlPoint();
    river->RemoveEndControlPoint();
    river->UpdateHeight(6.0f);
    // Reflects the shore about x = 128, which moves every wave segment to the other side of the
    // grid.
    shore->MirrorX(float(kSize) * 0.5f);
    shore->RemoveEndControlPoint();
    // An update with false over the centre and one with true elsewhere change which blocks exist,
    // so block elements leave the tree and new ones enter it.
    layer->UpdateArea(Vec3(128, 0, 128), 60.0f, false);
    layer->UpdateArea(Vec3(30, 0, 200), 25.0f, true);
    CompareFrusta(random, 150);

    // Destroying each object must remove all of its elements, so the space is checked for
    // emptiness afterward.
    layer.reset();
    river.reset();
    shore.reset();
    std::vector<WaterElement*> left;
    big.GetSpace()->GetAllObjects(left);
    EXPECT_TRUE(left.empty()) << "every object takes its elements out of the tree";
}

} // namespace
} // namespace GAME
