// The run-time terrain: a terrain baked by the editable terrain loads answering as the editable
// one does (heights, visibility, layers, opacity, plugs, rays and contacts); its layer bits,
// opacity textures, clamped queries, grass pool and tile margin; damaged chunks give false and
// an empty terrain, damaged plug records are skipped whole.
#include "terrain/TerrainRT.h"

#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainTile.h"
#include "terrain/TerrainType.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace GAME {
namespace {

// Three terrain-type records; their paths are also the layer names that baked and hand-written
// chunks refer to.
constexpr const char* kLawn = "records/terrain/grass.dbr";
constexpr const char* kDirt = "records/terrain/dirt.dbr";
constexpr const char* kStone = "records/terrain/stone.dbr";

std::string LayerDatabase()
{
    // Every record is a TerrainType with a surface type, and only the lawn record names a blade
    // texture.
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kLawn).String("Class", {"TerrainType"}).String("surfaceType", {"Grass"})
        .String("BladeTextureFileName", {"blade.tex"});
    builder.AddRecord(kDirt).String("Class", {"TerrainType"}).String("surfaceType", {"Dirt"});
    builder.AddRecord(kStone).String("Class", {"TerrainType"}).String("surfaceType", {"Stone"});
    return builder.Build();
}

std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    // Copies everything the writer has produced so far, so the bytes can be cut, patched or
    // compared.
    return std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
}

TerrainPlug::Vertex V(float x, float z, float h)
{
    // A plug vertex at (x, z) with the given height and a straight-up normal (ny = 1); the other
    // fields keep their defaults.
    TerrainPlug::Vertex v;
    v.x = x;
    v.z = z;
    v.height = h;
    v.ny = 1.0f;
    return v;
}

// A plug of the given triangles and layers, with its box and buffers, ready to file.
std::unique_ptr<TerrainPlug> MakePlug(TerrainBase* terrain, std::vector<TerrainPlug::Triangle> triangles,
                                      std::vector<unsigned int> layers)
{
    auto plug = std::make_unique<TerrainPlug>();
    plug->SetTriangles(std::move(triangles));
    plug->SetLayers(std::move(layers));
    // The terrain may be null: the plug-record test builds a plug only to write its bytes.
    plug->SetTerrain(terrain);
    plug->UpdateBoundingBox();
    plug->CreateBuffers();
    return plug;
}

// The plugs a terrain filed, in the tree's order.
std::vector<const TerrainPlug*> Plugs(const TerrainBase& terrain)
{
    // GetAllObjects gives every object in the terrain's space; only the plugs are kept, in the
    // order it lists them.
    std::vector<TerrainObject*> objects;
    terrain.GetAllObjects(objects);
    std::vector<const TerrainPlug*> plugs;
    for (const TerrainObject* object : objects) {
        if (object->IsA(TerrainPlug::classInfo))
            plugs.push_back(static_cast<const TerrainPlug*>(object));
    }
    return plugs;
}

// Each test owns one editable terrain and one run-time terrain, under an engine serving
// LayerDatabase.
class TerrainRuntime : public ::testing::Test {
protected:
    ~TerrainRuntime() override
    {
        // Both terrains are unloaded before pending objects are destroyed, so nothing they queued
        // outlives the test.
        runtime.Unload();
        editable.Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // A 16 x 16-cell editable terrain with three layers painted in overlapping patches, rolling
    // heights, a few invisible samples and two hand-made plugs.
    void MakeEditable()
    {
        // 16 x 16 cells give 17 x 17 height samples, which is why the height loops run to 17 and
        // the opacity loops to 16.
        editable.New(16, 16);
        for (const char* layer : {kLawn, kDirt, kStone})
            ASSERT_TRUE(editable.AddLayer(layer));
        for (unsigned int z = 0; z < 17; ++z) {
            for (unsigned int x = 0; x < 17; ++x)
                editable.SetBaseHeight(x, z, std::sin(float(x) * 0.7f) * 2.0f + float(z) * 0.25f);
        }
        for (unsigned int z = 0; z < 16; ++z) {
            for (unsigned int x = 0; x < 16; ++x) {
                // Layer 1 is full for x < 8, 100 for x 8..10 and 0 beyond; layer 2 is full where z
                // >= 10 and x >= 4 and 60 along row 9; layer 0 is left unpainted.
                editable.SetLayerOpacity(1, x, z, x < 8 ? 255 : (x < 11 ? 100 : 0));
                editable.SetLayerOpacity(2, x, z, z >= 10 && x >= 4 ? 255 : (z == 9 ? 60 : 0));
            }
        }
        // Both dirty rects span all 17 x 17 samples, so every cell's opacity and shape are brought
        // up to date before baking.
        editable.AddOpacityDirtyRect(DirtyRect(0, 0, 17, 17));
        editable.ProcessDirtyOpacityRects();
        editable.AddDirtyRect(DirtyRect(0, 0, 17, 17));
        editable.Update(nullptr, 0, 0);
        // (5, 5) and (6, 5) are corners of the first plug, (12, 3) is a vertex of the second, and
        // (0, 15) lies on the border.
        for (auto [x, z] : {std::pair{5, 5}, {6, 5}, {12, 3}, {0, 15}})
            editable.SetInvisible(x, z, true);
        // The first plug is a unit square at height 9 over 5..6 with layers 0 and 1; the second is
        // one triangle with layer 2. release hands each plug to the terrain.
        editable.AddObjectToSpace(
            MakePlug(&editable, {{{V(5, 5, 9), V(5, 6, 9), V(6, 6, 9)}}, {{V(6, 6, 9), V(6, 5, 9), V(5, 5, 9)}}}, {0, 1})
                .release());
        editable.AddObjectToSpace(MakePlug(&editable, {{{V(12, 3, 4), V(12.5f, 4, 5), V(13, 3, 4)}}}, {2}).release());
    }
    std::vector<std::uint8_t> Bake() const
    {
        BinaryWriter writer;
        // The editable terrain writes its run-time form; Load reads the same bytes back into the
        // run-time terrain.
        editable.SaveRunTimeFormat(writer);
        return Bytes(writer);
    }
    bool Load(const std::vector<std::uint8_t>& bytes, std::size_t* left = nullptr)
    {
        BinaryReader reader(bytes.data(), bytes.size());
        const bool loaded = runtime.Load(reader, 13);
        // The count of unread bytes lets a caller check that a load consumed the whole chunk.
        if (left != nullptr)
            *left = reader.GetRemaining();
        return loaded;
    }
    void ExpectEmpty(const std::string& what) const
    {
        // An empty terrain has no samples, no layers and no object space; every refused load must
        // leave this behind.
        EXPECT_EQ(runtime.GetNumXSamples(), 0u) << what;
        EXPECT_EQ(runtime.GetNumTextureLayers(), 0u) << what;
        EXPECT_EQ(runtime.GetObjectSpace(), nullptr) << what;
    }

    TestSupport::RunningEngine running{{{"database.arz", LayerDatabase()}}};
    Terrain editable{nullptr};
    TerrainRT runtime{nullptr};
};

TEST_F(TerrainRuntime, BakedTerrainAnswersAsTheEditableTerrain)
{
    MakeEditable();
    const std::vector<std::uint8_t> baked = Bake();
    // left starts at 1, so the check below proves that Load wrote it.
    std::size_t left = 1;
    ASSERT_TRUE(Load(baked, &left));
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(runtime.GetNumXSamples(), 17u);
    ASSERT_EQ(runtime.GetNumTextureLayers(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(runtime.GetLayerTerrainType(i)->GetSurface(), editable.GetLayerTerrainType(i)->GetSurface());

    // The ranges run one past each edge, so out-of-grid invisibility queries must agree too;
    // heights are compared for the 17 samples a side, opacity for the 16 cells.
    for (int z = -1; z <= 17; ++z) {
        for (int x = -1; x <= 17; ++x) {
            EXPECT_EQ(runtime.IsInvisible(x, z), editable.IsInvisible(x, z)) << x << "," << z;
            if (x >= 0 && z >= 0 && x < 17 && z < 17) {
                EXPECT_EQ(runtime.GetHeight(unsigned(x), unsigned(z)), editable.GetHeight(unsigned(x), unsigned(z)));
            }
            for (unsigned int layer = 0; x >= 0 && z >= 0 && x < 16 && z < 16 && layer < 3; ++layer)
                EXPECT_EQ(runtime.GetLayerOpacity(layer, unsigned(x), unsigned(z)),
                          editable.GetLayerOpacity(layer, unsigned(x), unsigned(z)));
        }
    }

    // The fixed seed keeps the 300 random probes repeatable; positions run from -2 to 18, past
    // both edges of the 0..16 terrain.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-2.0f, 18.0f);
    std::uniform_real_distribution<float> size(0.0f, 4.0f);
    std::uniform_real_distribution<float> tilt(-0.6f, 0.6f);
    int hits = 0;
    int contacts = 0;
    for (int i = 0; i < 300; ++i) {
        const ABBox box(Vec3(across(random), 0.0f, across(random)), Vec3(size(random), 1.0f, size(random)));
        std::vector<unsigned int> expected, found;
        editable.GetLayersInBox(expected, box);
        runtime.GetLayersInBox(found, box);
        EXPECT_EQ(found, expected) << i;

        const float fx = across(random);
        const float fz = across(random);
        EXPECT_FLOAT_EQ(runtime.GetHeightInterpolated(fx, fz), editable.GetHeightInterpolated(fx, fz));
        EXPECT_EQ(runtime.GetLayerOpacityInterpolated(1, fx, fz), editable.GetLayerOpacityInterpolated(1, fx, fz));

        // Rays start at height 30 and lean at most 0.6 sideways per unit down before being
        // normalised.
        const Ray ray(Vec3(across(random), 30.0f, across(random)), Vec3(tilt(random), -1.0f, tilt(random)).Unit());
        Intersection a, b;
        editable.GetIntersection(ray, a, PHYSICS_SURFACE_OTHER);
        runtime.GetIntersection(ray, b, PHYSICS_SURFACE_OTHER);
        // Distances must match exactly; a miss on both sides leaves Infinity on both, which counts
        // as equal.
        EXPECT_EQ(a.distance, b.distance) << i;
        EXPECT_EQ(a.surface, b.surface) << i;
        hits += a.distance < Infinity ? 1 : 0;

        // An oriented box turned about the y axis by a random tilt and placed at height 2.
        const OBBox obb(Vec3(1.0f, 1.5f, 1.0f), Coords::Rotation(Vec3(0, 1, 0), tilt(random)) *
                                                     Coords::Translation(Vec3(across(random), 2.0f, across(random))));
        CollisionContact ca[64], cb[64];
        const int na = editable.FindCollisions(obb, ca, 64, PHYSICS_SURFACE_OTHER);
        const int nb = runtime.FindCollisions(obb, cb, 64, PHYSICS_SURFACE_OTHER);
        // An assert, not an expect, because the loop below reads na entries from both arrays.
        ASSERT_EQ(na, nb) << i;
        // Contacts are compared as sorted (position, depth) tuples, so the two terrains may report
        // them in different orders.
        const auto key = [](const CollisionContact& c) {
            return std::make_tuple(c.position.x, c.position.y, c.position.z, c.depth);
        };
        std::vector<std::tuple<float, float, float, float>> ka, kb;
        for (int k = 0; k < na; ++k) {
            ka.push_back(key(ca[k]));
            kb.push_back(key(cb[k]));
        }
        std::sort(ka.begin(), ka.end());
        std::sort(kb.begin(), kb.end());
        EXPECT_EQ(ka, kb) << i;
        contacts += na;
    }
    // These floors show that the random probes really struck ground and plugs instead of all
    // missing.
    EXPECT_GT(hits, 50);
    EXPECT_GT(contacts, 100);

    // Plugs are paired by their place in the object lists; each loaded plug must write the same
    // bytes as its source, point back to the run-time terrain and own a vertex buffer.
    const std::vector<const TerrainPlug*> bakedPlugs = Plugs(editable);
    const std::vector<const TerrainPlug*> loadedPlugs = Plugs(runtime);
    ASSERT_EQ(loadedPlugs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        BinaryWriter a, b;
        bakedPlugs[i]->Write(a);
        loadedPlugs[i]->Write(b);
        EXPECT_EQ(Bytes(a), Bytes(b));
        EXPECT_EQ(loadedPlugs[i]->GetTerrain(), &runtime);
        EXPECT_NE(loadedPlugs[i]->GetVertexBuffer(), nullptr);
    }
    // A ray straight down onto the first plug (at height 9, above the ground) meets it.
    Intersection hit;
    // The ray starts at y = 20 over (5.5, 5.4), inside the first plug's 5..6 square; the plug at
    // height 9 lies 20 - 9 = 11 below.
    runtime.GetIntersection(Ray(Vec3(5.5f, 20.0f, 5.4f), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_FLOAT_EQ(hit.distance, 11.0f);
}

TEST_F(TerrainRuntime, LayerBitsOfEightLayersSpillIntoASecondByte)
{
    // 3 x 3 samples, eight layers with empty names; sample (1, 1) visible with layer 7 only,
    // sample (0, 1) with layer 6 only, the rest invisible without layers.
    BinaryWriter writer;
    // Header of eight words: version 1, 8 layers, 3 x 3 samples, then four zero words.
    for (std::uint32_t word : {1u, 8u, 3u, 3u, 0u, 0u, 0u, 0u})
        writer.WriteUInt32(word);
    for (int i = 0; i < 9; ++i)
        writer.WriteFloat(float(i));
    for (int i = 0; i < 9; ++i) {
        // Two bytes per sample, since 8 layers plus a visibility bit need 9 bits. Sample 3 is (0,
        // 1): 0x81 sets bit 0 (visible) and bit 7 (layer 6). Sample 4 is (1, 1): bit 0 of the
        // first byte makes it visible and bit 0 of the second byte is layer 7. So layer L sits at
        // bit L + 1, counted across both bytes.
        const std::uint8_t bits[2] = {std::uint8_t(i == 3 ? 0x81 : (i == 4 ? 0x01 : 0)), std::uint8_t(i == 4 ? 0x01 : 0)};
        writer.WriteBytes(bits, 2);
    }
    // Each layer writes its name; every layer after the first is followed by one opacity byte for
    // each of the 2 x 2 cells.
    for (int layer = 0; layer < 8; ++layer) {
        writer.WriteString("");
        if (layer > 0)
            writer.WriteBytes("\x10\x20\x30\x40", 4);
    }
    // A plug count of zero ends the chunk.
    writer.WriteUInt32(0);
    ASSERT_TRUE(Load(Bytes(writer)));
    EXPECT_EQ(runtime.GetNumLayerBytes(), 2u);
    const struct {
        unsigned int x, y, layer;
        bool set;
    } cases[] = {{1, 1, 7, true}, {1, 1, 6, false}, {1, 1, 0, false}, {0, 1, 6, true}, {0, 1, 7, false}, {0, 0, 7, false}};
    for (const auto& c : cases)
        EXPECT_EQ(runtime.HasLayerBit(c.x, c.y, c.layer), c.set) << c.x << "," << c.y << " layer " << c.layer;
    EXPECT_FALSE(runtime.IsInvisible(1, 1));
    EXPECT_FALSE(runtime.IsInvisible(0, 1));
    EXPECT_TRUE(runtime.IsInvisible(0, 0));
    std::vector<unsigned int> layers;
    // The box near sample (1, 1) gathers layer 7 from that sample and layer 6 from (0, 1); here
    // they come in ascending order.
    runtime.GetLayersInBox(layers, ABBox(Vec3(1.0f, 0.0f, 1.0f), Vec3(0.2f, 1.0f, 0.2f)));
    EXPECT_EQ(layers, (std::vector<unsigned int>{6, 7}));
    // Cell (1, 1) reads the last of layer 3's four bytes; layer 0 stores no bytes and reads 255.
    EXPECT_EQ(runtime.GetLayerOpacity(3, 1, 1), 0x40u);
    EXPECT_EQ(runtime.GetLayerOpacity(0, 1, 1), 255u);
}

TEST_F(TerrainRuntime, QueriesHoldTheirArgumentsToTheGrid)
{
    MakeEditable();
    ASSERT_TRUE(Load(Bake()));
    // 16 is the last sample coordinate of the 16-cell terrain.
    const float last = 16.0f;
    const struct {
        float x, z, sameX, sameZ;
    } cases[] = {{-3.0f, 4.0f, 0.0f, 4.0f}, {last + 5.0f, 4.0f, last, 4.0f}, {2.5f, -7.0f, 2.5f, 0.0f},
                 {NAN, 1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(runtime.GetHeightInterpolated(c.x, c.z), runtime.GetHeightInterpolated(c.sameX, c.sameZ)) << c.x;
        EXPECT_EQ(runtime.GetNormalInterpolated(c.x, c.z), runtime.GetNormalInterpolated(c.sameX, c.sameZ)) << c.x;
        // Opacity is per cell, so its clamped x is at most 15, the last cell.
        EXPECT_EQ(runtime.GetLayerOpacityInterpolated(1, c.x, c.z),
                  runtime.GetLayerOpacityInterpolated(1, std::min(c.sameX, 15.0f), c.sameZ))
            << c.x;
    }
    // Clamping past the far edge lands exactly on the stored sample at x = 16.
    EXPECT_EQ(runtime.GetHeightInterpolated(last + 5.0f, 4.0f), runtime.GetHeight(16, 4));
}

TEST_F(TerrainRuntime, OpacityTexturesHoldOpacityAndContrast)
{
    // One layer above the bottom over 2 x 1 cells... three cells give the table o = 0, 127, 255.
    BinaryWriter writer;
    // Version 1, 2 layers and 5 x 2 samples, which make 4 x 1 cells, matching the texture width 4
    // and height 1 checked below.
    for (std::uint32_t word : {1u, 2u, 5u, 2u, 0u, 0u, 0u, 0u})
        writer.WriteUInt32(word);
    for (int i = 0; i < 10; ++i)
        writer.WriteFloat(0.0f);
    // 0x07 means visible with layers 0 and 1, by the bit order the layer-bit test shows.
    for (int i = 0; i < 10; ++i)
        writer.WriteUInt8(0x07);
    writer.WriteString(kLawn);
    writer.WriteString(kDirt);
    // One opacity byte per cell for layer 1; layer 0, the bottom, stores none.
    const std::uint8_t opacity[4] = {0, 127, 255, 1};
    writer.WriteBytes(opacity, 4);
    writer.WriteUInt32(0);
    ASSERT_TRUE(Load(Bytes(writer)));
    ASSERT_TRUE(runtime.LoadRenderData());

    std::vector<Pixel> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(running.Control().ReadTexture(runtime.GetLayerOpacityTexture(1), 0, pixels, width, height));
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 1);
    const struct {
        int o, c;
    } expected[] = {{0, 255}, {127, 0}, {255, 0}, {1, 255}};
    for (int k = 0; k < 4; ++k) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &pixels[std::size_t(k)], 4);
        EXPECT_EQ(bytes[0], 0) << k;
        EXPECT_EQ(bytes[1], 0) << k;
        EXPECT_EQ(bytes[2], expected[k].c) << k;
        EXPECT_EQ(bytes[3], expected[k].o) << k;
    }
    ASSERT_TRUE(running.Control().ReadTexture(runtime.GetLayerOpacityTexture(0), 0, pixels, width, height));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 8);

    // A device reset remakes the textures as they were.
    const std::vector<Pixel> before = [&] {
        std::vector<Pixel> p;
        running.Control().ReadTexture(runtime.GetLayerOpacityTexture(1), 0, p, width, height);
        return p;
    }();
    // PreDeviceReset drops the layer textures and the vertex buffer; PostDeviceReset must bring
    // back the same texels, the vertex buffer and the grass index buffer.
    runtime.PreDeviceReset();
    EXPECT_EQ(runtime.GetLayerOpacityTexture(1), nullptr);
    EXPECT_EQ(runtime.GetVertexBuffer(), nullptr);
    runtime.PostDeviceReset();
    std::vector<Pixel> after;
    ASSERT_TRUE(running.Control().ReadTexture(runtime.GetLayerOpacityTexture(1), 0, after, width, height));
    EXPECT_EQ(after, before);
    EXPECT_NE(runtime.GetVertexBuffer(), nullptr);
    EXPECT_NE(runtime.GetGrassIndexBuffer(), nullptr);
}

TEST_F(TerrainRuntime, GrassPairsReturnedToAFullPoolAreReleased)
{
    MakeEditable();
    ASSERT_TRUE(Load(Bake()));
    std::vector<TerrainBase::GrassGeometry> taken;
    // 17 pairs, one more than the pool keeps.
    for (int i = 0; i < 17; ++i) {
        taken.push_back(runtime.CreateGrassGeometry());
        ASSERT_NE(taken.back().blades, nullptr);
    }
    const TerrainBase::GrassGeometry last = taken.back();
    for (TerrainBase::GrassGeometry& pair : taken)
        runtime.DestroyGrassGeometry(pair);
    // Returning all 17 leaves 16 pooled; the last one returned found the pool full.
    EXPECT_EQ(runtime.GetNumPooledGrassGeometries(), 16u);
    // The pool hands out its oldest pair first, and the 17th was released, not pooled.
    for (int i = 0; i < 16; ++i)
        EXPECT_NE(runtime.CreateGrassGeometry().blades, last.blades);
    // Taking 16 pairs empties the pool again.
    EXPECT_EQ(runtime.GetNumPooledGrassGeometries(), 0u);
}

TEST_F(TerrainRuntime, TilesNearTheBorderOverlapIt)
{
    MakeEditable();
    ASSERT_TRUE(Load(Bake()));
    // The terrain spans 0 .. 16; a tile without a mesh is a point at its origin.
    const struct {
        Vec3 at;
        bool overlapping;
    } cases[] = {{Vec3(8, 0, 8), false}, {Vec3(14.5f, 0, 8), true}, {Vec3(13.9f, 0, 8), false},
                 {Vec3(8, 0, 1.5f), true}, {Vec3(2.1f, 0, 8), false}, {Vec3(-4, 0, 8), true}};
    for (const auto& c : cases) {
        // A tile with no mesh, placed only by translation.
        TerrainTile tile(&runtime, Coords::Translation(c.at), nullptr);
        EXPECT_EQ(runtime.IsTileOverlapping(&tile), c.overlapping) << c.at.x << "," << c.at.z;
    }
}

TEST_F(TerrainRuntime, EveryTruncationGivesFalseAndAnEmptyTerrain)
{
    MakeEditable();
    const std::vector<std::uint8_t> baked = Bake();
    // Every proper prefix of the baked chunk, the empty one included, must fail and leave the
    // terrain empty; the full chunk must still load afterwards with both plugs.
    for (std::size_t size = 0; size < baked.size(); ++size) {
        const std::vector<std::uint8_t> cut(baked.begin(), baked.begin() + std::ptrdiff_t(size));
        ASSERT_FALSE(Load(cut)) << size;
        ExpectEmpty("cut at " + std::to_string(size));
    }
    ASSERT_TRUE(Load(baked));
    EXPECT_EQ(Plugs(runtime).size(), 2u);
}

TEST_F(TerrainRuntime, DamagedHeadersAreRefused)
{
    MakeEditable();
    const std::vector<std::uint8_t> baked = Bake();
    const struct {
        std::size_t word;
        std::uint32_t value;
        const char* what;
    } cases[] = {{0, 2, "form version 2"}, {2, 1, "one sample a side"}, {3, 16, "16 samples"},
                 {1, 0x7FFFFFFF, "a huge layer count"}, {2, 0x10001, "a huge side"}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = baked;
        // Writes the value's four bytes over the chosen word, in the machine's byte order.
        std::memcpy(bytes.data() + 4 * c.word, &c.value, 4);
        EXPECT_FALSE(Load(bytes)) << c.what;
        ExpectEmpty(c.what);
    }
    // A height that is not a number.
    std::vector<std::uint8_t> bytes = baked;
    const float nan = NAN;
    // The header is 32 bytes, so this overwrites height sample 20, which is (3, 1) in the 17-wide
    // grid (20 = 17 + 3).
    std::memcpy(bytes.data() + 32 + 4 * 20, &nan, 4);
    EXPECT_FALSE(Load(bytes));
    ExpectEmpty("NaN height");
}

TEST_F(TerrainRuntime, BadPlugRecordsAreSkippedWholeAndTheNextIsRead)
{
    // The terrain's chunk with two plugs: the bad record, then a good one.
    const auto withPlugs = [&](const std::function<void(BinaryWriter&)>& bad) {
        BinaryWriter writer;
        MakeEditable();
        // Everything up to the plug count, from a terrain without plugs.
        std::vector<TerrainObject*> objects;
        editable.GetAllObjects(objects);
        for (TerrainObject* object : objects) {
            if (object->IsA(TerrainPlug::classInfo)) {
                // Each plug leaves the space before it is deleted, so the terrain holds no
                // dangling pointer.
                editable.RemoveObjectFromSpace(object);
                delete static_cast<TerrainPlug*>(object);
            }
        }
        std::vector<std::uint8_t> bytes = Bake();
        // Cuts off the last four bytes, the plug count of zero.
        bytes.resize(bytes.size() - 4);
        writer.WriteBytes(bytes.data(), bytes.size());
        writer.WriteUInt32(2);
        bad(writer);
        MakePlug(nullptr, {{{V(1, 1, 1), V(1, 2, 1), V(2, 2, 1)}}}, {1})->Write(writer);
        return Bytes(writer);
    };
    // A triangle record is 18 floats, all 1 except the fifth, which takes the value under test.
    const auto triangle = [](BinaryWriter& w, float value) {
        for (int i = 0; i < 18; ++i)
            w.WriteFloat(i == 4 ? value : 1.0f);
    };
    const struct {
        const char* what;
        std::function<void(BinaryWriter&)> bad;
    } cases[] = {
        {"a layer past the top", [&](BinaryWriter& w) { w.WriteUInt32(1); triangle(w, 1.0f); w.WriteUInt32(1); w.WriteUInt32(3); }},
        {"a NaN normal", [&](BinaryWriter& w) { w.WriteUInt32(1); triangle(w, NAN); w.WriteUInt32(0); }},
        {"an infinite height", [&](BinaryWriter& w) { w.WriteUInt32(1); triangle(w, Infinity); w.WriteUInt32(0); }},
        {"too many vertices", [&](BinaryWriter& w) {
             // 21846 triangles make 65,538 vertices, three more than 16-bit indices can address.
             w.WriteUInt32(21846);
             for (int t = 0; t < 21846; ++t)
                 triangle(w, 1.0f);
             w.WriteUInt32(0);
         }},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes = withPlugs(c.bad);
        std::size_t left = 1;
        // Load still succeeds and uses the whole chunk: the bad record is skipped whole, so the
        // good plug after it is read from the right place.
        ASSERT_TRUE(Load(bytes, &left)) << c.what;
        EXPECT_EQ(left, 0u) << c.what;
        const std::vector<const TerrainPlug*> plugs = Plugs(runtime);
        ASSERT_EQ(plugs.size(), 1u) << c.what;
        // The surviving plug is the good one, known by its layer list {1}.
        EXPECT_EQ(plugs[0]->GetLayers(), std::vector<unsigned int>{1}) << c.what;
    }
    // 21845 triangles (65,535 vertices) still fit 16-bit indices.
    const std::vector<std::uint8_t> bytes = withPlugs([&](BinaryWriter& w) {
        // At exactly the limit the record is kept, so both plugs load.
        w.WriteUInt32(21845);
        for (int t = 0; t < 21845; ++t)
            triangle(w, 1.0f);
        w.WriteUInt32(0);
    });
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(Plugs(runtime).size(), 2u);
}

TEST_F(TerrainRuntime, UnloadDeletesEveryPlug)
{
    MakeEditable();
    ASSERT_TRUE(Load(Bake()));
    ASSERT_EQ(Plugs(runtime).size(), 2u);
    // Unload removes the object space altogether.
    runtime.Unload();
    EXPECT_EQ(runtime.GetObjectSpace(), nullptr);
    // Loading again over a loaded terrain replaces its plugs (ASan reports any left behind).
    ASSERT_TRUE(Load(Bake()));
    ASSERT_TRUE(Load(Bake()));
    EXPECT_EQ(Plugs(runtime).size(), 2u);
}

} // namespace
} // namespace GAME
