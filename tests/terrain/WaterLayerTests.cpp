// Water layers over an editable terrain: painting blocks where the ground lies under the surface,
// depth codes in the vertices the device holds, ray hits, the whole-layer map, mirrors and the
// layer record.
#include "terrain/water/WaterLayer.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/water/WaterBlock.h"

#include "WaterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using Blocks = std::set<std::pair<unsigned, unsigned>>;

// Fixture for layer tests over the 64 x 64 water. Blocks are 9 units wide with 10 x 10 samples, so
// neighbours share an edge row or column and 64 cells need 8 blocks a side.
class WaterLayerTest : public TestSupport::WaterFixture {
protected:
    // Builds layer 0 over the given water's block grid, block size, tree and device. It takes the
    // water's full size as the layer's size. The type name must already be in the manager, and the
    // fixture made "Pond".
    std::unique_ptr<WaterLayer> MakeLayer(float height, Water& over, const char* type = "Pond")
    {
        auto layer = std::make_unique<WaterLayer>(0, over.GetNumBlocksX(), over.GetNumBlocksZ(), over.GetBlockSize(),
                                                  *over.GetSpace(), *over.GetDevice(), &over);
        layer->Initialize(type, height, Vec2(float(over.GetSizeX()), float(over.GetSizeZ())));
        return layer;
    }
    // Same, over the fixture's own water.
    std::unique_ptr<WaterLayer> MakeLayer(float height) { return MakeLayer(height, water); }

    // Walks every cell of the grid and collects the ones holding a block, so tests compare
    // coordinates without trusting the layer's own count.
    static Blocks BlocksOf(const WaterLayer& layer)
    {
        Blocks blocks;
        for (unsigned z = 0; z < layer.GetNumBlocksZ(); ++z) {
            for (unsigned x = 0; x < layer.GetNumBlocksX(); ++x) {
                if (layer.GetBlock(x, z) != nullptr)
                    blocks.insert({x, z});
            }
        }
        return blocks;
    }
    // The whole-layer byte map, one entry per sample; a 64-cell water gives 64 * 64.
    static std::vector<std::uint8_t> MapOf(const WaterLayer& layer)
    {
        std::vector<std::uint8_t> map;
        layer.SaveToMap(map);
        return map;
    }
    // A ray from height 20 straight down, so it meets a surface at height h after 20 - h, e.g. 18
    // for a layer at 2.
    static Ray Down(float x, float z) { return Ray(Vec3(x, 20.0f, z), Vec3(0.0f, -1.0f, 0.0f)); }
};

// The ground x * 0.5 stays at or below 10 up to x = 20. Block 2 covers x 18 to 27 and keeps wet
// samples, so it stays; block 3 starts at 27 where the ground is 13.5, so it is never made.
TEST_F(WaterLayerTest, BlocksExistOnlyWhereTheGroundLiesAtOrBelowTheSurface)
{
    Shape([](float x, float) { return x * 0.5f; }); // 10 high at x = 20
    auto layer = MakeLayer(10.0f);
    layer->UpdateArea(Vec3(32, 0, 32), 100.0f, true);
    Blocks expected;
    for (unsigned z = 0; z < 8; ++z) {
        for (unsigned x = 0; x < 3; ++x) // block 2 starts at x = 18
            expected.insert({x, z});
    }
    EXPECT_EQ(BlocksOf(*layer), expected);
    EXPECT_EQ(layer->GetNumBlocks(), 24u);
    const GraphicsReflectionPlane& plane = layer->GetReflectionPlane();
    // Normal up with distance -10 puts the plane at y = 10, the layer's height.
    EXPECT_EQ(plane.plane, Plane(Vec3(0, 1, 0), -10.0f));
    // Three columns of 9 span x 0 to 27, giving centre and extent 13.5. Eight rows span z 0 to 72,
    // giving 36. The box is flat at the surface height.
    EXPECT_EQ(plane.bounds, ABBox(Vec3(13.5f, 10.0f, 36.0f), Vec3(13.5f, 0.0f, 36.0f)));

    // Every element is filed in the water's tree.
    std::vector<WaterElement*> filed;
    // 3 columns times 8 rows gives 24 elements in the tree.
    water.GetSpace()->GetAllObjects(filed);
    EXPECT_EQ(filed.size(), 24u);

    // The ground rises over the water: painting there erases instead, and the blocks left dry go.
    Shape([](float, float) { return 50.0f; });
    // The disc at (13, 13) lies in block (1, 1), which is dropped at once. Block (0, 0) lies
    // outside the disc and stays until Cleanup.
    layer->UpdateArea(Vec3(13, 0, 13), 3.0f, true);
    EXPECT_EQ(layer->GetBlock(1, 1), nullptr);
    EXPECT_NE(layer->GetBlock(0, 0), nullptr) << "only the disc is painted";
    // With the ground at 50 everywhere, Cleanup removes every remaining block and takes each out
    // of the tree.
    layer->Cleanup();
    EXPECT_EQ(layer->GetNumBlocks(), 0u);
    filed.clear();
    water.GetSpace()->GetAllObjects(filed);
    EXPECT_TRUE(filed.empty());

    // Nothing is made where the ground lies above the surface.
    layer->UpdateArea(Vec3(32, 0, 32), 100.0f, true);
    // A disc covering the whole grid still makes nothing while the ground stands above the
    // surface.
    EXPECT_EQ(layer->GetNumBlocks(), 0u);
}

// The reflection plane's bounds follow the blocks as dabs add and remove them (the layer keeps
// count of its columns and rows rather than walking its grid): after each dab they are the bounds
// of the blocks there are, and turned inside out when there are none.
TEST_F(WaterLayerTest, TheReflectionBoundsFollowTheBlocksAsDabsComeAndGo)
{
    // Rebuilds the expected bounds from the blocks actually present. With none, min starts at the
    // grid size and max at 0. On 8 blocks a side that gives centre 36 and extent -36, the
    // inside-out box.
    auto layer = MakeLayer(5.0f);
    const auto expected = [&] {
        const float size = layer->GetNumBlocksX() * 9.0f;
        float minX = size, maxX = 0, minZ = layer->GetNumBlocksZ() * 9.0f, maxZ = 0;
        for (const auto& [x, z] : BlocksOf(*layer)) {
            minX = std::min(minX, x * 9.0f);
            maxX = std::max(maxX, (x + 1) * 9.0f);
            minZ = std::min(minZ, z * 9.0f);
            maxZ = std::max(maxZ, (z + 1) * 9.0f);
        }
        return ABBox(Vec3((minX + maxX) * 0.5f, 5.0f, (minZ + maxZ) * 0.5f),
                     Vec3((maxX - minX) * 0.5f, 0.0f, (maxZ - minZ) * 0.5f));
    };
    // Each dab paints or erases a disc of the given radius. Rows are chosen so blocks appear at
    // the edges and corners of the grid and then vanish again.
    const struct {
        float x, z, radius;
        bool add;
    } dabs[] = {
        {30, 30, 3, true},  {5, 50, 2, true},   {60, 2, 3, true},  {30, 30, 4, false}, // the middle goes
        {5, 50, 3, false},  {60, 2, 4, false},                                          // all gone
        {20, 20, 2, true},  {40, 45, 2, true},  {20, 20, 3, false}, {40, 45, 30, true}, // a wide one
        {40, 45, 13, false}, {63, 63, 2, true}, {0, 0, 2, true},    {63, 63, 3, false},
    };
    // The bounds are checked after every dab, not only at the end, so a stale column or row count
    // shows up at the step that caused it.
    for (const auto& dab : dabs) {
        SCOPED_TRACE(testing::Message() << (dab.add ? "paint " : "erase ") << dab.x << ", " << dab.z);
        layer->UpdateArea(Vec3(dab.x, 0, dab.z), dab.radius, dab.add);
        const ABBox bounds = layer->GetReflectionPlane().bounds;
        EXPECT_EQ(bounds.center, expected().center) << BlocksOf(*layer).size() << " blocks";
        EXPECT_EQ(bounds.extents, expected().extents) << BlocksOf(*layer).size() << " blocks";
    }
    EXPECT_FALSE(BlocksOf(*layer).empty());
    // The grid is square, so the swap happens. The bounds must then equal those recomputed from
    // the moved blocks.
    layer->MirrorXZ();
    EXPECT_EQ(layer->GetReflectionPlane().bounds.center, expected().center) << "mirrored";
    EXPECT_EQ(layer->GetReflectionPlane().bounds.extents, expected().extents) << "mirrored";
}

TEST_F(WaterLayerTest, DepthCodesInTheVerticesFollowTheGround)
{
    // Ground for x = 0 to 3 and 0 beyond. Against a surface at 10 that gives 310 deep, 1.5 deep, 2
    // above, and level.
    const float columns[] = {-300.0f, 8.5f, 12.0f, 10.0f};
    Shape([&](float x, float) { return x < 4 ? columns[int(x)] : 0.0f; });
    auto layer = MakeLayer(10.0f);
    layer->UpdateArea(Vec3(0, 0, 0), 3.0f, true); // samples with x^2 + z^2 < 9 are wet
    const WaterBlock* block = layer->GetBlock(0, 0);
    ASSERT_NE(block, nullptr);
    const std::vector<WaterVertex> vertices = ReadVertices(block->GetVertexBuffer());
    // One vertex per sample: 10 x 10 for the block.
    ASSERT_EQ(vertices.size(), 100u);
    const struct {
        unsigned i, j;
        std::uint32_t packed;
    } cases[] = {
        {0, 0, 0xFF00FF00u}, // 310 deep: held to 255
        {1, 0, 0xFF00017Fu}, // 1.5 deep
        {2, 0, 0xFF000000u}, // above the surface: 0
        {3, 0, 0x00000000u}, // level with it, and dry
        {5, 0, 0x00000A00u}, // 10 deep, dry
        {2, 2, 0xFF000000u},
        {1, 2, 0xFF00017Fu},
    };
    // Vertices are stored row by row with z as the row, so sample (i, j) sits at j * 10 + i.
    for (const auto& c : cases)
        EXPECT_EQ(vertices[c.j * 10 + c.i].packed, c.packed) << c.i << ", " << c.j;
    // Sample (7, 3) sits at world x 7, z 3 and at the surface height. Its texture coordinates
    // repeat the world x and z.
    const WaterVertex& corner = vertices[3 * 10 + 7];
    EXPECT_EQ(corner.position, Vec3(7, 10, 3));
    EXPECT_EQ(corner.texCoord, Vec2(7, 3));
    EXPECT_EQ(corner.textureDirection, Vec2(1, 0));

    // The ground moves: Update brings the codes along.
    Shape([](float, float) { return 8.5f; });
    // Update recomputes the codes from the current ground. Sample (2, 0) is now 1.5 deep and takes
    // the code (1, 0) had before.
    layer->Update();
    EXPECT_EQ(ReadVertices(block->GetVertexBuffer())[2].packed, 0xFF00017Fu);
}

TEST_F(WaterLayerTest, WithoutGroundTheDepthIsMeasuredFromZero)
{
    // With no terrain, the ground counts as height 0. 18 cells make 2 blocks a side.
    Water flat(nullptr);
    flat.Initialize(18, 18, nullptr, nullptr);
    auto layer = MakeLayer(1.5f, flat);
    layer->UpdateArea(Vec3(4, 0, 4), 2.0f, true);
    ASSERT_EQ(layer->GetNumBlocks(), 1u);
    const std::vector<WaterVertex> vertices = ReadVertices(layer->GetBlock(0, 0)->GetVertexBuffer());
    ASSERT_EQ(vertices.size(), 100u);
    // Sample (4, 4) is wet and 1.5 deep, matching the wet 1.5-deep code above.
    EXPECT_EQ(vertices[4 * 10 + 4].packed, 0xFF00017Fu);
    // Sample (0, 0) is about 5.66 from the centre, so it is dry, yet it still carries its depth.
    EXPECT_EQ(vertices[0].packed, 0x0000017Fu);

    // A surface at -1 lies under ground at 0, so painting makes no block.
    auto below = MakeLayer(-1.0f, flat);
    below->UpdateArea(Vec3(4, 0, 4), 2.0f, true);
    EXPECT_EQ(below->GetNumBlocks(), 0u) << "under the ground at 0";
}

TEST_F(WaterLayerTest, RaysMeetTheSurfaceOnlyWhereItIsWetAndInsideTheGrid)
{
    // Radius 100 from the centre covers every block: 8 x 8.
    auto layer = MakeLayer(2.0f);
    layer->UpdateArea(Vec3(32, 0, 32), 100.0f, true);
    ASSERT_EQ(layer->GetNumBlocks(), 64u);
    const float edge = 8 * 9.0f; // the grid of 8 blocks ends at 72
    // Just inside the far edge the ray still meets the surface at 2, after 20 - 2 = 18.
    EXPECT_FLOAT_EQ(layer->RayIntersection(Down(edge - 0.01f, 5.0f), Infinity), 18.0f);
    EXPECT_EQ(layer->RayIntersection(Down(edge, 5.0f), Infinity), Infinity) << "the far edge is outside";
    EXPECT_EQ(layer->RayIntersection(Down(-0.01f, 5.0f), Infinity), Infinity);
    // A hit at exactly the given maximum distance counts as a miss.
    EXPECT_EQ(layer->RayIntersection(Down(5.0f, 5.0f), 18.0f), Infinity) << "not below the maximum";
    // Rising from y = -3 to the surface at 2 takes 5.
    EXPECT_FLOAT_EQ(layer->RayIntersection(Ray(Vec3(5, -3, 5), Vec3(0, 1, 0)), Infinity), 5.0f) << "from below";
    // A level ray never reaches the plane.
    EXPECT_EQ(layer->RayIntersection(Ray(Vec3(5, 3, 5), Vec3(1, 0, 0)), Infinity), Infinity);

    // Erases a disc of radius 2.5 around (20, 20). The point (24, 20), 4 away, stays wet.
    layer->UpdateArea(Vec3(20, 0, 20), 2.5f, false);
    EXPECT_EQ(layer->RayIntersection(Down(20.0f, 20.0f), Infinity), Infinity) << "erased";
    EXPECT_FLOAT_EQ(layer->RayIntersection(Down(24.0f, 20.0f), Infinity), 18.0f);

    // The starting 7s show every component is overwritten. Speed 2 at direction 90 must give (0,
    // 0, 2), with y set to 0.
    Vec3 velocity(7, 7, 7);
    pond->ScrollSpeed() = 2.0f;
    pond->Direction() = 90.0f;
    layer->CalcSurfaceVelocity(velocity);
    EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(velocity.z, 2.0f);
}

TEST_F(WaterLayerTest, MirroringTwiceGivesTheSameLayerAndTheSwapNeedsASquareGrid)
{
    auto layer = MakeLayer(2.0f);
    layer->UpdateArea(Vec3(10, 0, 20), 6.0f, true);
    layer->UpdateArea(Vec3(40, 0, 50), 4.0f, true);
    const Blocks blocks = BlocksOf(*layer);
    const std::vector<std::uint8_t> map = MapOf(*layer);
    // One byte per sample of the 64-cell water.
    ASSERT_EQ(map.size(), 64u * 64u);

    // Mirroring in x moves sample x to 63 - x in each row.
    layer->MirrorX(0.0f);
    const std::vector<std::uint8_t> mirrored = MapOf(*layer);
    for (unsigned z = 0; z < 64; ++z) {
        for (unsigned x = 0; x < 64; ++x)
            ASSERT_EQ(mirrored[z * 64 + x], map[z * 64 + 63 - x]) << x << ", " << z;
    }
    // A second mirror must restore both the map and the set of blocks.
    layer->MirrorX(0.0f);
    EXPECT_EQ(MapOf(*layer), map);
    EXPECT_EQ(BlocksOf(*layer), blocks);

    layer->MirrorZ(0.0f);
    layer->MirrorZ(0.0f);
    EXPECT_EQ(MapOf(*layer), map);
    EXPECT_EQ(BlocksOf(*layer), blocks);

    // The swap transposes the map: the sample at (x, z) moves to (z, x).
    layer->MirrorXZ();
    const std::vector<std::uint8_t> swapped = MapOf(*layer);
    for (unsigned z = 0; z < 64; ++z) {
        for (unsigned x = 0; x < 64; ++x)
            ASSERT_EQ(swapped[x * 64 + z], map[z * 64 + x]) << x << ", " << z;
    }

    // A 64 x 40 water is not square, so the swap is skipped and logged. The map, block count and
    // size all stay as they were.
    Water wide(nullptr);
    wide.Initialize(64, 40, &terrain, nullptr);
    auto oblong = MakeLayer(2.0f, wide);
    oblong->UpdateArea(Vec3(10, 0, 20), 6.0f, true);
    const std::vector<std::uint8_t> before = MapOf(*oblong);
    oblong->MirrorXZ();
    EXPECT_EQ(MapOf(*oblong), before);
    EXPECT_EQ(oblong->GetNumBlocksX(), 8u);
    EXPECT_EQ(oblong->GetSize(), Vec2(64, 40));
    EXPECT_TRUE(running.Engine().Logged("Water X-Z swap skipped"));
}

TEST_F(WaterLayerTest, TheMapRoundTripKeepsSharedEdgesWithTheLaterBlock)
{
    auto layer = MakeLayer(2.0f);
    // A wet column on the edge that blocks 0 and 1 share makes both.
    std::vector<std::uint8_t> map(64 * 64, 0);
    for (unsigned z = 2; z < 5; ++z)
        map[z * 64 + 9] = 255;
    layer->ConstructFromMap(map);
    EXPECT_EQ(BlocksOf(*layer), (Blocks{{0, 0}, {1, 0}}));
    // A block's own map is 10 x 10, indexed by local z * 10 + local x. World x 9 is local 9 in
    // block 0 and local 0 in block 1.
    EXPECT_EQ(layer->GetBlock(0, 0)->GetMap()[3 * 10 + 9], 255);
    EXPECT_EQ(layer->GetBlock(1, 0)->GetMap()[3 * 10 + 0], 255);
    EXPECT_EQ(MapOf(*layer), map);

    // Where the two disagree, the later block in the grid gives the shared sample.
    layer->GetBlock(0, 0)->GetMap()[6 * 10 + 9] = 255;
    std::vector<std::uint8_t> saved = MapOf(*layer);
    // Only block 0 was changed. Block 1 comes later, writes its 0 over the shared sample, and
    // wins.
    EXPECT_EQ(saved[6 * 64 + 9], 0);
    layer->GetBlock(1, 0)->GetMap()[7 * 10 + 0] = 255;
    saved = MapOf(*layer);
    EXPECT_EQ(saved[7 * 64 + 9], 255);
    // Rebuilding from the saved map and saving again must give the same bytes.
    layer->ConstructFromMap(saved);
    EXPECT_EQ(MapOf(*layer), saved);

    // The last sample of the map lies on the edges of four blocks; the last blocks of a side are
    // cut at the water's size.
    std::vector<std::uint8_t> corner(64 * 64, 0);
    corner[63 * 64 + 63] = 7;
    layer->ConstructFromMap(corner);
    EXPECT_EQ(BlocksOf(*layer), (Blocks{{6, 6}, {7, 6}, {6, 7}, {7, 7}}));
    EXPECT_EQ(layer->GetBlock(7, 7)->GetMap()[0], 7);
    EXPECT_EQ(layer->GetBlock(6, 6)->GetMap()[9 * 10 + 9], 7);
    EXPECT_EQ(MapOf(*layer), corner);
}

TEST_F(WaterLayerTest, AWaterWiderThan255BlocksKeepsItsFarBlocks)
{
    Water wide(nullptr);
    // 2400 / 9 rounds up to 267 blocks a side.
    wide.Initialize(2400, 18, nullptr, nullptr);
    ASSERT_EQ(wide.GetNumBlocksX(), 267u);
    auto layer = MakeLayer(1.0f, wide);
    // x 2390 lies in block 265, which starts at 2385. The index must not wrap at 256 into block 9.
    layer->UpdateArea(Vec3(2390, 0, 5), 2.0f, true);
    EXPECT_EQ(BlocksOf(*layer), (Blocks{{265, 0}})) << "not block 265 - 256";
    // The surface at 1 is 19 below the ray's start.
    EXPECT_FLOAT_EQ(layer->RayIntersection(Down(2390.0f, 5.0f), Infinity), 19.0f);
    layer->UpdateArea(Vec3(2390, 0, 5), 2.0f, false);
    EXPECT_EQ(layer->GetNumBlocks(), 0u);
}

TEST_F(WaterLayerTest, TheRecordRoundTripsAndDamagedRecordsAreRefused)
{
    auto layer = MakeLayer(2.5f);
    layer->UpdateArea(Vec3(10, 0, 20), 6.0f, true);
    layer->UpdateArea(Vec3(60, 0, 60), 3.0f, true);
    BinaryWriter writer;
    layer->Save(writer);
    const std::vector<std::uint8_t> bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
    // The record holds the type name (4 + 4), then height and both sizes as floats (12), then the
    // block count (4). Each block follows as a 4-byte grid index and its 100 samples.
    EXPECT_EQ(bytes.size(), 4 + 4 + 12 + 4 + 104 * layer->GetNumBlocks());

    // A fresh layer with its own id over the same water, read as version 2.
    WaterLayer read(1, water.GetNumBlocksX(), water.GetNumBlocksZ(), 9.0f, *water.GetSpace(), *water.GetDevice(), &water);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.Load(reader, 2));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(read.GetHeight(), 2.5f);
    EXPECT_EQ(read.GetWaterType(), pond);
    EXPECT_EQ(MapOf(read), MapOf(*layer));
    EXPECT_EQ(BlocksOf(read), BlocksOf(*layer));
    EXPECT_EQ(read.GetReflectionPlane().bounds, layer->GetReflectionPlane().bounds);
    // A loaded block gets its vertices built again, not just its map.
    EXPECT_EQ(ReadVertices(read.GetBlock(1, 2)->GetVertexBuffer()).size(), 100u);

    // Blocks outside this water's grid, or given twice. Saved over a larger water (the record's
    // size says so), a block past the edge is read and dropped and the record after it is still
    // read whole; saved over a water of this size, either is damage.
    const struct {
        const char* what;
        float size;
        std::uint32_t first;
        bool loads;
    } blockCases[] = {
        {"past the edge of a water that has shrunk", 128.0f, 8 * 8, true},
        {"past the edge of a water of the size it was saved over", 64.0f, 8 * 8, false},
        {"given twice", 64.0f, 8 * 1 + 3, false},
    };
    for (const auto& c : blockCases) {
        SCOPED_TRACE(c.what);
        BinaryWriter outside;
        outside.WriteString("Pond");
        for (float value : {1.0f, c.size, c.size})
            outside.WriteFloat(value);
        outside.WriteUInt32(2);
        outside.WriteUInt32(c.first);
        outside.WriteBytes(std::vector<std::uint8_t>(100, 255).data(), 100);
        outside.WriteUInt32(8 * 1 + 3); // block (3, 1)
        outside.WriteBytes(std::vector<std::uint8_t>(100, 255).data(), 100);
        // The layer reading these records has an 8 x 8 grid.
        WaterLayer partial(2, 8, 8, 9.0f, *water.GetSpace(), *water.GetDevice(), &water);
        BinaryReader outsideReader(outside.GetBuffer(), outside.GetSize());
        EXPECT_EQ(partial.Load(outsideReader, 2), c.loads);
        // A refusal must come from a failed read, and a dropped block beyond the grid must not set
        // that flag.
        EXPECT_EQ(outsideReader.HasFailed(), !c.loads) << "damage, not a missing type";
        if (c.loads) {
            EXPECT_EQ(outsideReader.GetRemaining(), 0u);
            EXPECT_EQ(BlocksOf(partial), (Blocks{{3, 1}}));
        }
    }

    // More blocks than the data holds, or a cut record: refused.
    std::vector<std::uint8_t> more = bytes;
    // The first byte of the stored count is set to 0xFF, which makes the count larger than the
    // blocks that follow.
    more[4 + 4 + 12] = 0xFF;
    WaterLayer refused(3, 8, 8, 9.0f, *water.GetSpace(), *water.GetDevice(), &water);
    BinaryReader moreReader(more.data(), more.size());
    EXPECT_FALSE(refused.Load(moreReader, 2));
    EXPECT_TRUE(running.Engine().Logged("the data ends before its"));
    EXPECT_EQ(refused.GetNumBlocks(), 0u);
    // Ten bytes end inside the type name.
    BinaryReader cut(bytes.data(), 10);
    EXPECT_FALSE(refused.Load(cut, 2));

    // A type nobody has: the record is read to its end and refused.
    BinaryWriter stranger;
    // "Lava" was never created in the manager.
    stranger.WriteString("Lava");
    for (float value : {1.0f, 64.0f, 64.0f})
        stranger.WriteFloat(value);
    stranger.WriteUInt32(1);
    stranger.WriteUInt32(0);
    stranger.WriteBytes(std::vector<std::uint8_t>(100, 255).data(), 100);
    BinaryReader strangerReader(stranger.GetBuffer(), stranger.GetSize());
    EXPECT_FALSE(refused.Load(strangerReader, 2));
    // The whole record is still consumed, so a record after it could be read.
    EXPECT_EQ(strangerReader.GetRemaining(), 0u);
    EXPECT_TRUE(running.Engine().Logged("Failed to load water type 'Lava' for water layer."));
}

TEST_F(WaterLayerTest, ABlockWithoutAVertexBufferStaysAndDrawsNothing)
{
    auto layer = MakeLayer(2.0f);
    // Only the next vertex buffer creation fails; later ones succeed.
    running.Control().FailNextCreate(SoftResourceKind::VertexBuffer, false);
    layer->UpdateArea(Vec3(4, 0, 4), 3.0f, true);
    WaterBlock* block = layer->GetBlock(0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetVertexBuffer(), nullptr);
    EXPECT_TRUE(running.Engine().Logged("Failed to create vertex buffer for water block."));
    // The block stays in the tree without geometry, and rendering it draws nothing.
    EXPECT_TRUE(block->IsInSpace());
    // Clears the log so Draws sees only what this render asks for.
    running.Control().ClearCalls();
    block->Render(running.Device(), 0);
    EXPECT_TRUE(Draws().empty());

    // A device reset gives it geometry again; it draws one strip of 100 vertices.
    layer->DestroyBlockGeometry();
    layer->ConstructBlockGeometry();
    ASSERT_NE(block->GetVertexBuffer(), nullptr);
    // Sample (4, 4) is 2 deep over ground at 0.
    EXPECT_EQ(ReadVertices(block->GetVertexBuffer())[4 * 10 + 4].packed, 0xFF000200u);
    block->Render(running.Device(), 0);
    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The draw's arguments are checked in order: primitive kind, start, vertex count, and the last
    // value.
    EXPECT_EQ(draws[0].Int(0), RENDER_PRIMITIVE_TRIANGLE_STRIP);
    EXPECT_EQ(draws[0].Int(1), 0);
    EXPECT_EQ(draws[0].Int(2), 100);
    EXPECT_EQ(draws[0].Int(3), 178);

    // The strip the blocks share: (i + 10, i).
    RenderIndexBuffer* indices = water.GetBlockIndexBuffer();
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(indices->GetCount(), 1280u);
    const std::uint16_t* index = indices->Lock();
    ASSERT_NE(index, nullptr);
    for (unsigned i = 0; i < 640; ++i) {
        ASSERT_EQ(index[2 * i], i + 10) << i;
        ASSERT_EQ(index[2 * i + 1], i) << i;
    }
    indices->Unlock();
}

} // namespace
} // namespace GAME
