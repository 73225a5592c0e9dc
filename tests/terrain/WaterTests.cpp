// The water of a level: its queries over real layers and rivers, its slot tables, ripples and
// the water chunk it reads and writes.
#include "terrain/water/Water.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/water/WaterBlock.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterPath.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterWaveSet.h"

#include "WaterFixture.h"
#include "support/ControlPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace GAME {
namespace {

ControlPoint Point(float x, float z, float width = 3.0f)
{
    return TestSupport::MakeControlPoint(x, z, 5.0f, 0.0f, width);
}

// An upright cube of half size 1.
OBBox Cube(const Vec3& centre)
{
    return OBBox(Vec3(1, 1, 1), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), centre));
}

// A pond (a layer at 5 over x, z in about 3..23) and a river at 3 along z = 50 from x = 35 to 55.
class WaterTest : public TestSupport::WaterFixture {
protected:
    WaterTest()
    {
        pondLayer = water.AddWaterLayer("Pond", 5.0f);
        pondLayer->UpdateArea(Vec3(13, 0, 13), 10.0f, true);
        river = water.AddWaterPath("Pond", 3.0f, Point(35, 50));
        river->AddControlPoint(Point(55, 50));
    }

    WaterLayer* pondLayer = nullptr;
    WaterPath* river = nullptr;
};

TEST_F(WaterTest, RaysSeeTheSurfaceUnlessAskedForNoSurfaceOrTheWaterItself)
{
    const Ray down(Vec3(13, 20, 13), Vec3(0, -1, 0));
    Intersection hit;
    EXPECT_FALSE(water.GetIntersection(down, hit, PHYSICS_SURFACE_UNWALKABLE));
    EXPECT_FALSE(water.GetIntersection(down, hit, PHYSICS_SURFACE_WATER));
    EXPECT_EQ(hit.distance, Infinity);
    ASSERT_TRUE(water.GetIntersection(down, hit, PHYSICS_SURFACE_OTHER));
    EXPECT_FLOAT_EQ(hit.distance, 15.0f);
    EXPECT_EQ(hit.point, Vec3(13, 5, 13));
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_WATER);
    ASSERT_TRUE(water.GetIntersection(Ray(Vec3(45, 20, 50), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_GRASS));
    EXPECT_FLOAT_EQ(hit.distance, 17.0f) << "the river at 3";
    EXPECT_FALSE(water.GetIntersection(Ray(Vec3(45, 20, 30), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER));
}

TEST_F(WaterTest, TheSurfaceAndFlowAboveAPoint)
{
    const Vec2 flow = pond->CalculateVelocity();
    const struct {
        Vec3 point;
        bool found;
        Vec3 surface;
        bool flows; // along the pond's flow, else along the river
    } cases[] = {
        {Vec3(13, 1, 13), true, Vec3(13, 5, 13), true},
        {Vec3(13, 6, 13), false, Vec3(), false},   // above the pond
        {Vec3(45, -2, 50), true, Vec3(45, 3, 50), false},
        {Vec3(45, 4, 50), false, Vec3(), false},   // above the river
        {Vec3(45, 0, 30), false, Vec3(), false},   // dry
    };
    for (const auto& c : cases) {
        Vec3 surface(9, 9, 9);
        Vec3 velocity(9, 9, 9);
        EXPECT_EQ(water.GetWaterPointInfo(c.point, surface, velocity), c.found) << c.point.x << "," << c.point.y;
        EXPECT_EQ(surface, c.surface);
        if (!c.found) {
            EXPECT_EQ(velocity, Vec3());
        } else if (c.flows) {
            EXPECT_EQ(velocity, Vec3(flow.x, 0, flow.y));
        } else {
            EXPECT_GT(velocity.x, 0.5f) << "the river flows along its curve";
            EXPECT_NEAR(velocity.z, 0.0f, 1e-3f);
        }
    }
}

TEST_F(WaterTest, ABoxTouchesTheSurfaceOnlyWhenItStraddlesIt)
{
    const struct {
        float centreY;
        PhysicsSurface surface;
        int contacts;
        float depth;
    } cases[] = {
        {7.0f, PHYSICS_SURFACE_OTHER, 0, 0.0f},   // above: bottom at 6
        {5.5f, PHYSICS_SURFACE_OTHER, 1, 0.5f},   // straddling: bottom at 4.5
        {4.5f, PHYSICS_SURFACE_OTHER, 1, 1.5f},   // bottom at 3.5
        {5.5f, PHYSICS_SURFACE_WATER, 0, 0.0f},
        {5.5f, PHYSICS_SURFACE_UNWALKABLE, 0, 0.0f},
        {4.0f, PHYSICS_SURFACE_OTHER, 0, 0.0f},   // submerged: top at 5
        {2.0f, PHYSICS_SURFACE_OTHER, 0, 0.0f},
    };
    for (const auto& c : cases) {
        const OBBox box = Cube(Vec3(13, c.centreY, 13));
        CollisionContact contacts[2];
        ASSERT_EQ(water.FindCollisions(box, contacts, 2, c.surface), c.contacts) << c.centreY;
        if (c.contacts == 0)
            continue;
        EXPECT_EQ(contacts[0].position, Vec3(13, 5, 13));
        EXPECT_EQ(contacts[0].normal, Vec3(0, 1, 0));
        EXPECT_FLOAT_EQ(contacts[0].depth, c.depth);
        EXPECT_EQ(contacts[0].surface, PHYSICS_SURFACE_WATER);
        EXPECT_EQ(contacts[0].entity, nullptr);
    }
    std::vector<CollisionBox> boxes{CollisionBox(Cube(Vec3(13, 5.5f, 13)), 10.0f),
                                    CollisionBox(Cube(Vec3(13, 9.0f, 13)), 10.0f)};
    water.FindCollisions(boxes, ABBox(), PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(boxes[0].numContacts, 1u);
    EXPECT_EQ(boxes[1].numContacts, 0u);
}

TEST_F(WaterTest, LayerSlotsAndCounts)
{
    // Slot 0 holds the pond.
    for (unsigned int i = 1; i < Water::kMaxLayers; ++i)
        ASSERT_NE(water.AddWaterLayer("Pond", float(i)), nullptr) << i;
    EXPECT_EQ(water.GetNumLayers(), 128u);
    EXPECT_EQ(water.AddWaterLayer("Pond", 1.0f), nullptr) << "the 129th layer";

    WaterLayer* lower = water.GetLayer(5);
    water.RemoveWaterLayer(lower);
    EXPECT_EQ(lower, nullptr);
    EXPECT_EQ(water.GetNumLayers(), 128u) << "a lower slot leaves the count";
    EXPECT_EQ(water.AddWaterLayer("Pond", 1.0f), nullptr) << "the count is 128 though slot 5 is empty";

    WaterLayer* last = water.GetLayer(127);
    water.RemoveWaterLayer(last);
    EXPECT_EQ(water.GetNumLayers(), 127u);
    WaterLayer* refill = water.AddWaterLayer("Pond", 200.0f);
    ASSERT_NE(refill, nullptr);
    EXPECT_EQ(refill->GetIndex(), 5u) << "the lowest empty slot";
    EXPECT_EQ(water.GetNumLayers(), 127u);
    EXPECT_EQ(water.FindLayer("POND", 200.0f), refill) << "names ignore case";
    EXPECT_EQ(water.FindLayer("Pond", 3.0f), water.GetLayer(3)) << "the first of that height";
    EXPECT_EQ(water.FindLayer("Pond", 1.5f), nullptr);
    EXPECT_EQ(water.FindLayer("Lake", 3.0f), nullptr);

    // A layer keeps its slot without a type; a river needs one.
    EXPECT_EQ(water.AddWaterPath("NoSuchType", 1.0f, Point(0, 0)), nullptr);
    EXPECT_EQ(water.GetNumPaths(), 1u);
    WaterCurve* waves = water.AddWaterCurve(nullptr, 1.0f, Point(0, 0), WaterCurve::CURVE_WAVE_SET);
    ASSERT_NE(waves, nullptr);
    EXPECT_EQ(water.GetNumWaveSets(), 1u);
    water.RemoveWaterCurve(waves);
    EXPECT_EQ(water.GetNumWaveSets(), 0u);
}

TEST_F(WaterTest, ANewWaterWithoutADeviceStaysEmpty)
{
    // The fixture's engine has a device: this water is not initialised at all.
    Water bare(nullptr);
    EXPECT_EQ(bare.AddWaterLayer("Pond", 1.0f), nullptr);
    EXPECT_EQ(bare.AddWaveSet(1.0f, Point(0, 0)), nullptr);
    BinaryWriter writer(64);
    water.Save(writer);
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    EXPECT_FALSE(bare.Load(reader));
    EXPECT_EQ(reader.Tell(), 0u) << "nothing is read";
}

TEST_F(WaterTest, DisturbancesMakeRipplesNearTheSurface)
{
    WaterRippleSet& ripples = water.GetRippleSet();
    const struct {
        Vec3 position;
        float strength;
        unsigned int active;
    } cases[] = {
        {Vec3(13, 6, 13), 1.0f, 1},   // a wake above the surface: a ripple, no splash
        {Vec3(13, 4, 13), 0.5f, 1},   // too weak
        {Vec3(13, 7.5f, 13), 1.0f, 1}, // the surface lies 2.5 below
        {Vec3(40, 5, 13), 1.0f, 1},   // dry
        {Vec3(45, 2, 50), 2.0f, 2},   // on the river
    };
    for (const auto& c : cases) {
        water.CreateRipple(c.position, 1.0f, c.strength, Water::SPLASH_WAKE);
        EXPECT_EQ(ripples.GetNumActive(), c.active) << c.position.x << "," << c.position.y;
    }
}

TEST_F(WaterTest, The129thRippleIsDroppedAndRipplesEndAtTheirEndRadius)
{
    WaterRippleSet& ripples = water.GetRippleSet();
    for (unsigned int i = 0; i < WaterRippleSet::kMaxRipples; ++i)
        ASSERT_TRUE(ripples.AddRipple(Vec3(13, 5, 13), 0.5f, 2.0f));
    EXPECT_FALSE(ripples.AddRipple(Vec3(13, 5, 13), 0.5f, 2.0f));
    EXPECT_EQ(ripples.GetNumActive(), 128u);

    // End radii lie in 1.8 to 2.2 and start radii in 0.3 to 0.7: two seconds grow every ring to
    // its end, and the next update ends them.
    water.Update(1000);
    EXPECT_EQ(ripples.GetNumVisible(), 128u);
    water.Update(1000);
    EXPECT_EQ(ripples.GetNumVisible(), 128u);
    water.Update(0);
    EXPECT_EQ(ripples.GetNumVisible(), 128u) << "no time: nothing changes";
    water.Update(16);
    EXPECT_EQ(ripples.GetNumActive(), 0u);
    EXPECT_EQ(ripples.GetNumVisible(), 0u);
}


// The water chunk. "Lake" exists only while the source water holds it, so loading has to make it.
class WaterChunkTest : public TestSupport::WaterFixture {
protected:
    static constexpr const char* kLake = "Lake";

    // Two layers of "Lake", a river of "Pond" and a wave set, saved; the source is gone after.
    std::vector<std::uint8_t> GeneratedChunk()
    {
        Water source(nullptr);
        source.Initialize(kCells, kCells, &terrain, nullptr);
        WaterType* lake = WaterTypeManager::Get()->CreateWaterType(kLake);
        lake->WaterColor() = Vec3(0.25f, 0.5f, 0.75f);
        lake->ScrollSpeed() = 2.5f;
        source.AddWaterLayer(kLake, 5.0f)->UpdateArea(Vec3(13, 0, 13), 10.0f, true);
        source.AddWaterLayer(kLake, 2.0f)->UpdateArea(Vec3(40, 0, 40), 6.0f, true);
        WaterPath* river = source.AddWaterPath("Pond", 3.0f, Point(35, 50));
        river->AddControlPoint(Point(55, 50));
        river->AddControlPoint(Point(60, 58));
        WaterWaveSet* waves = source.AddWaveSet(1.0f, Point(5, 60));
        waves->AddControlPoint(Point(25, 60));
        waves->GetWaveParams().spacing = 4.0f;
        WaterTypeManager::Get()->ReleaseWaterType(lake);
        BinaryWriter writer(4096);
        source.Save(writer);
        return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
    }
    static std::vector<std::uint8_t> Save(Water& from)
    {
        BinaryWriter writer(4096);
        from.Save(writer);
        return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
    }
    static std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
    {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }
    static void SetWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
    }
    // Each object of the water in slot order: its type's name, height and blocks or points.
    static std::vector<std::string> Contents(const Water& w)
    {
        std::vector<std::string> contents;
        const auto line = [&](const char* kind, unsigned int i, const WaterObject* object, auto describe) {
            std::ostringstream text;
            text << kind << ' ' << i << ": ";
            if (object == nullptr)
                text << "empty";
            else
                describe(text);
            contents.push_back(text.str());
        };
        const auto type = [](const WaterObject& object) {
            return "type '" + std::string(object.GetWaterTypeName() != nullptr ? object.GetWaterTypeName() : "") + "'";
        };
        for (unsigned int i = 0; i < w.GetNumLayers(); ++i) {
            const WaterLayer* layer = w.GetLayer(i);
            line("layer", i, layer, [&](std::ostream& text) {
                text << type(*layer) << ", height " << layer->GetHeight() << ", " << layer->GetNumBlocks() << " blocks";
            });
        }
        for (unsigned int i = 0; i < w.GetNumPaths(); ++i) {
            const WaterPath* path = w.GetPath(i);
            line("river", i, path, [&](std::ostream& text) {
                text << type(*path) << ", height " << path->GetHeight() << ", " << path->GetNumControlPoints()
                     << " points";
            });
        }
        for (unsigned int i = 0; i < w.GetNumWaveSets(); ++i) {
            const WaterWaveSet* waves = w.GetWaveSet(i);
            line("waves", i, waves, [&](std::ostream& text) {
                text << "height " << waves->GetHeight() << ", " << waves->GetNumControlPoints() << " points, spacing "
                     << waves->GetWaveParams().spacing;
            });
        }
        return contents;
    }
    static bool IsEmpty(const Water& w)
    {
        std::vector<WaterElement*> filed;
        w.GetSpace()->GetAllObjects(filed);
        return w.GetNumLayers() == 0 && w.GetNumPaths() == 0 && w.GetNumWaveSets() == 0 && filed.empty();
    }
};

TEST_F(WaterChunkTest, AGeneratedWaterComesBackWhole)
{
    const std::vector<std::uint8_t> chunk = GeneratedChunk();
    ASSERT_FALSE(WaterTypeManager::Get()->IsWaterType(kLake));
    EXPECT_EQ(Word(chunk, 0), Water::kMagic);
    EXPECT_EQ(Word(chunk, 4), 2u);
    EXPECT_EQ(Word(chunk, 8), 3u) << "a type record per object that uses it";
    EXPECT_EQ(Word(chunk, 12), 2u);
    EXPECT_EQ(Word(chunk, 16), 1u);
    EXPECT_EQ(Word(chunk, 20), 1u);

    BinaryReader reader(chunk.data(), chunk.size());
    ASSERT_TRUE(water.Load(reader));
    EXPECT_EQ(reader.Tell(), chunk.size());
    std::vector<std::string> names;
    WaterTypeManager::Get()->GetWaterTypeNames(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(kLake)), 1) << "made once, though written twice";
    ASSERT_EQ(water.GetNumLayers(), 2u);
    ASSERT_NE(water.GetLayer(1), nullptr);
    EXPECT_EQ(water.GetLayer(0)->GetWaterType(), water.GetLayer(1)->GetWaterType());
    EXPECT_EQ(water.GetLayer(0)->GetWaterType()->WaterColor(), Vec3(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(water.GetLayer(0)->GetWaterType()->ScrollSpeed(), 2.5f);
    EXPECT_EQ(water.GetLayer(1)->GetHeight(), 2.0f);
    EXPECT_EQ(water.GetPath(0)->GetWaterType(), pond) << "a known name keeps the known type";
    EXPECT_EQ(water.GetPath(0)->GetNumSegments(), 2u);
    EXPECT_EQ(water.GetWaveSet(0)->GetWaveParams().spacing, 4.0f);
    // Blocks, points and parameters: the water writes what it read, byte for byte.
    EXPECT_EQ(Save(water), chunk);

    // Only the water's objects hold the new type: it goes with them.
    water.Initialize(kCells, kCells, &terrain, nullptr);
    EXPECT_FALSE(WaterTypeManager::Get()->IsWaterType(kLake));
}

TEST_F(WaterChunkTest, VersionOneHasNoWaveSetsAndIsReadExactly)
{
    std::vector<std::uint8_t> chunk = GeneratedChunk();
    // Version 1: no wave set count and no wave set records (the last 4 + 56 + 4 + 2 x 64 bytes).
    chunk.resize(chunk.size() - (4 + 56 + 4 + 2 * 64));
    chunk.erase(chunk.begin() + 20, chunk.begin() + 24);
    SetWord(chunk, 4, 1);
    const std::size_t payload = chunk.size();
    chunk.insert(chunk.end(), {0xA5, 0xA5, 0xA5, 0xA5});
    BinaryReader reader(chunk.data(), chunk.size());
    ASSERT_TRUE(water.Load(reader));
    EXPECT_EQ(reader.Tell(), payload);
    EXPECT_EQ(water.GetNumLayers(), 2u);
    EXPECT_EQ(water.GetNumPaths(), 1u);
    EXPECT_EQ(water.GetNumWaveSets(), 0u);
    EXPECT_TRUE(running.Engine().Logged("Warning water data is version 1, current version is 2, please rebuild the map."));
}

// Layers and rivers with a name no type has ("Pnod", a typo): the editor keeps such a layer
// without a type, and a river whose type is set to it loses its type; both are written with an
// empty name. Among a typed pond, river and wave set, they load back without a type and the rest
// with theirs, nothing left out, and the water writes the same chunk again.
TEST_F(WaterChunkTest, UntypedLayersAndRiversLoadWithTheRestAndSaveTheSameChunk)
{
    const struct {
        const char* what;
        std::vector<const char*> layers; // type names, in slot order
        std::vector<const char*> rivers;
    } cases[] = {
        {"an untyped layer after the pond", {"Pond", "Pnod"}, {"Pond"}},
        {"an untyped river before a typed one", {"Pond"}, {"Pnod", "Pond"}},
        {"an untyped layer and river, each first", {"Pnod", "Pond"}, {"Pnod", "Pond"}},
        {"nothing typed", {"Pnod"}, {"Pnod"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> made;
        std::vector<std::uint8_t> chunk;
        {
            Water source(nullptr);
            source.Initialize(kCells, kCells, &terrain, nullptr);
            for (std::size_t i = 0; i < c.layers.size(); ++i) {
                WaterLayer* layer = source.AddWaterLayer(c.layers[i], 5.0f - float(i));
                ASSERT_NE(layer, nullptr);
                layer->UpdateArea(Vec3(13.0f + 27.0f * float(i), 0, 13), 10.0f, true);
            }
            for (std::size_t i = 0; i < c.rivers.size(); ++i) {
                WaterPath* river = source.AddWaterPath("Pond", 3.0f + float(i), Point(5, 40.0f + 8.0f * float(i)));
                ASSERT_NE(river, nullptr);
                river->AddControlPoint(Point(55, 40.0f + 8.0f * float(i)));
                river->SetWaterType(c.rivers[i]);
            }
            source.AddWaveSet(1.0f, Point(5, 60))->AddControlPoint(Point(25, 60));
            made = Contents(source);
            chunk = Save(source);
        }

        BinaryReader reader(chunk.data(), chunk.size());
        ASSERT_TRUE(water.Load(reader));
        EXPECT_EQ(reader.Tell(), chunk.size());
        EXPECT_EQ(Contents(water), made);
        EXPECT_EQ(Save(water), chunk) << "the same chunk again";
    }
}

// A chunk as an earlier save wrote it, field by field: a typed pond of 6 blocks and a layer
// without a type (its name's length 0), a river without a type before a typed one, and a wave set.
// It loads whole, each object as it was stored, and is written back byte for byte.
TEST_F(WaterChunkTest, AStoredChunkWithUntypedObjectsLoadsWhole)
{
    const unsigned int blocksX = water.GetNumBlocksX();
    const std::vector<std::uint8_t> wet(WaterBlock::kMapBytes, WaterBlock::kWet);
    BinaryWriter writer(4096);
    for (std::uint32_t word : {Water::kMagic, 2u, 2u, 2u, 2u, 1u})
        writer.WriteUInt32(word);
    pond->Save(writer); // one record per typed object: the pond layer and the second river
    pond->Save(writer);
    const auto layer = [&](const char* type, float height, const std::vector<unsigned int>& blocks) {
        writer.WriteString(type);
        for (float value : {height, float(kCells), float(kCells)})
            writer.WriteFloat(value);
        writer.WriteUInt32(static_cast<std::uint32_t>(blocks.size()));
        for (unsigned int index : blocks) {
            writer.WriteUInt32(index);
            writer.WriteBytes(wet.data(), wet.size());
        }
    };
    layer("Pond", 5.0f, {0, 1, 2, blocksX, blocksX + 1, blocksX + 2});
    layer("", 2.0f, {5 * blocksX + 5});
    const auto points = [&](float z) {
        writer.WriteUInt32(2);
        Point(5, z).Write(writer);
        Point(55, z).Write(writer);
    };
    writer.WriteString("");
    writer.WriteFloat(3.0f);
    points(40);
    writer.WriteString("Pond");
    writer.WriteFloat(3.5f);
    points(48);
    writer.WriteFloat(1.0f);  // height
    writer.WriteFloat(1.0f);  // speed
    writer.WriteFloat(0.5f);  // travel
    writer.WriteUInt32(3);    // flags
    writer.WriteFloat(4.0f);  // spacing
    const std::uint8_t zeros[40] = {};
    writer.WriteBytes(zeros, sizeof(zeros));
    points(60);
    const std::vector<std::uint8_t> stored(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());

    BinaryReader reader(stored.data(), stored.size());
    ASSERT_TRUE(water.Load(reader));
    EXPECT_EQ(reader.Tell(), stored.size());
    EXPECT_EQ(Contents(water), (std::vector<std::string>{
                                   "layer 0: type 'Pond', height 5, 6 blocks",
                                   "layer 1: type '', height 2, 1 blocks",
                                   "river 0: type '', height 3, 2 points",
                                   "river 1: type 'Pond', height 3.5, 2 points",
                                   "waves 0: height 1, 2 points, spacing 4",
                               }));
    EXPECT_NE(water.GetLayer(1)->GetBlock(5, 5), nullptr);
    EXPECT_EQ(water.GetPath(0)->GetNumSegments(), 1u);
    EXPECT_EQ(Save(water), stored);
}

TEST_F(WaterChunkTest, DamagedChunksLeaveTheWaterEmpty)
{
    const std::vector<std::uint8_t> good = GeneratedChunk();
    const auto damaged = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        SetWord(bytes, at, value);
        return bytes;
    };
    // Where the nth (from 1) appearance of the name starts; the chunk's size when there is none.
    const auto find = [&](const std::string& name, int nth) {
        auto at = good.begin();
        for (int n = 0; n < nth; ++n)
            at = std::search(n == 0 ? at : at + 1, good.end(), name.begin(), name.end());
        EXPECT_NE(at, good.end()) << name << " " << nth;
        return std::size_t(at - good.begin());
    };
    // The second letter of the nth appearance of the name changed.
    const auto renamed = [&](const std::string& name, int nth) {
        std::vector<std::uint8_t> bytes = good;
        if (const std::size_t at = find(name, nth); at < bytes.size())
            bytes[at + 1] = 'x';
        return bytes;
    };
    // The last string of the type records (the river type's noise path) 4 bytes longer: it takes
    // in the first layer's name length, and the name's letters read as a length above the
    // format's limit, an empty name with the rest of the layer in step. The writer writes an
    // empty name with a length of 0: this one is damage, not a layer saved without a type.
    const auto swallowed = [&] {
        std::vector<std::uint8_t> bytes = good;
        const std::size_t layerName = find(kLake, 3) - 4;
        const auto noise = static_cast<std::uint32_t>(pond->NoiseTextureName().size());
        if (layerName >= noise + 4 && Word(bytes, layerName - noise - 4) == noise)
            SetWord(bytes, layerName - noise - 4, noise + 4);
        else
            ADD_FAILURE() << "no noise path before the first layer";
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* logged;
    } cases[] = {
        {"wrong magic", damaged(0, 0xFEEDCBAA), "Invalid water data, water will not be loaded."},
        // Three type records (Lake, Lake, Pond), then the layers' names and the river's: every
        // type an object names comes with the chunk, so a name that finds none is damage.
        {"the first layer names no type the chunk holds", renamed(kLake, 3), "Water layer 0 did not load"},
        {"the second layer names no type the chunk holds", renamed(kLake, 4), "Water layer 1 did not load"},
        {"the river names no type the chunk holds", renamed("Pond", 2), "Water path 0 did not load"},
        {"the first layer's name length taken in by the type before it", swallowed(), "Water layer 0 did not load"},
        {"129 layers", damaged(12, 129), "more than the"},
        {"129 paths", damaged(16, 129), "more than the"},
        {"257 wave sets", damaged(20, 257), "more than the"},
        {"types beyond the data", damaged(8, 1000), "water types in"},
    };
    for (const auto& c : cases) {
        running.Engine().ClearMessages();
        BinaryReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(water.Load(reader)) << c.what;
        EXPECT_TRUE(IsEmpty(water)) << c.what;
        EXPECT_TRUE(running.Engine().Logged(c.logged)) << c.what;
        EXPECT_FALSE(WaterTypeManager::Get()->IsWaterType(kLake)) << c.what;
    }
}

TEST_F(WaterChunkTest, EveryTruncationFailsWholly)
{
    const std::vector<std::uint8_t> chunk = GeneratedChunk();
    for (std::size_t size = 0; size < chunk.size(); ++size) {
        BinaryReader reader(chunk.data(), size);
        ASSERT_FALSE(water.Load(reader)) << size;
        ASSERT_TRUE(IsEmpty(water)) << size;
        ASSERT_FALSE(WaterTypeManager::Get()->IsWaterType(kLake)) << size;
    }
}

TEST_F(WaterChunkTest, SaveDropsEmptyLayersAndShortCurves)
{
    Water source(nullptr);
    source.Initialize(kCells, kCells, &terrain, nullptr);
    source.AddWaterLayer("Pond", 5.0f); // no block
    source.AddWaterPath("Pond", 3.0f, Point(35, 50)); // one point
    source.AddWaveSet(1.0f, Point(5, 60));
    const std::vector<std::uint8_t> chunk = Save(source);
    EXPECT_EQ(chunk.size(), 24u);
    EXPECT_EQ(Word(chunk, 8) + Word(chunk, 12) + Word(chunk, 16) + Word(chunk, 20), 0u);
    EXPECT_EQ(source.GetNumLayers() + source.GetNumPaths() + source.GetNumWaveSets(), 0u);
}

} // namespace
} // namespace GAME
