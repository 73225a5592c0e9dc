// A level's water: made to the ground's size, kept in the level file's water chunk (a chunk that
// does not load goes back unchanged), drawn on the software back end, updated, reset with the
// device and asked for its reflection planes.
#include "world/regions/Level.h"

#include "core/objects/ObjectManager.h"
#include "entities/effects/EffectData.h"
#include "entities/pathing/PathFinder.h"
#include "entities/effects/EffectEntity.h"
#include "world/World.h"
#include "world/regions/Region.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/GraphicsReflectionManager.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterPath.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterWaveSet.h"

#include "support/ControlPoints.h"
#include "terrain/grid/GridRegion.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/ShaderFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

ControlPoint Point(float x, float z)
{
    return TestSupport::MakeControlPoint(x, z, 5.0f, 0.0f, 3.0f);
}

constexpr const char* kObjectSplash = "records/fx/splash.dbr";
constexpr const char* kWakeSplash = "records/fx/wake.dbr";

constexpr const char* kSplashFile = "Effects/splash.efx";

// A splash: one emitter of 10 particles a second, each living 0.05 s, over a cycle of 0.1 s.
std::string SplashEffectFile()
{
    EffectData effect;
    auto emitter = std::make_unique<EmitterData>();
    emitter->GetCurve(EmitterData::CURVE_RADIUS).SetDomain(0.1f);
    emitter->GetCurve(EmitterData::CURVE_RATE).SetDomain(0.1f);
    emitter->GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(10.0f, 10.0f);
    emitter->SetFloat(EmitterData::FLOAT_LIFETIME, 0.05f);
    emitter->SetLoop(false);
    effect.AddEmitterData(std::move(emitter));
    const std::vector<std::uint8_t> image = effect.Write();
    return {image.begin(), image.end()};
}

std::string SplashDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(Water::kInteractionRecord)
        .String("WakeSplashEffect", {kWakeSplash})
        .String("ObjectSplashEffect", {kObjectSplash})
        .String("BodySplashEffect", {"records/fx/notaneffect.dbr"});
    builder.AddRecord(kObjectSplash).String("Class", {"EffectEntity"}).String("effectFile", {kSplashFile});
    builder.AddRecord(kWakeSplash).String("Class", {"EffectEntity"});
    builder.AddRecord("records/fx/notaneffect.dbr").String("Class", {"Object"});
    return builder.Build();
}

// The water's program as a test shader: the software back end's fog form with the fog always on
// at its full amount (height fog from far below), so that every pixel it draws takes the fog
// colour, which the shader reads from "waterColor". The vertex alpha (a layer's map, the fading
// rows at a river's ends) blends it over what lies behind, without writing depth.
std::string WaterColourShader()
{
    enum { OBJECT_TO_SCREEN, OBJECT_TO_WORLD, WATER_COLOR };
    enum { PROGRAM, FULL_FOG, FOG_ON, SOURCE_ALPHA, INVERSE_SOURCE_ALPHA, DISABLED };
    const auto integer = [](std::int32_t number) {
        ShaderFileValue value;
        value.type = SHADER_INT;
        value.integer = number;
        return value;
    };
    // Registers: object-to-screen 0-3, object-to-world 4-7, the colour 8 and the height fog 9.
    Tools::ShaderFileWriter::FogRegisters registers;
    registers.objectToScreen = 0;
    registers.objectToWorld = 4;
    registers.fogColour = 8;
    registers.heightFog = 9;
    ShaderFileValue program;
    program.type = SHADER_VERTEX_SHADER;
    program.code = Tools::ShaderFileWriter::FogSoftProgram(registers);
    program.bindings = {{0, 4, false, OBJECT_TO_SCREEN},
                        {4, 4, false, OBJECT_TO_WORLD},
                        {8, 1, false, WATER_COLOR},
                        {9, 1, true, FULL_FOG}};
    ShaderFileValue fullFog;
    fullFog.type = SHADER_FLOAT3;
    fullFog.floats[0] = -1000.0f; // start
    fullFog.floats[1] = 1.0f;     // inverse range
    fullFog.floats[2] = 1.0f;     // maximum

    ShaderFileBlock block;
    block.parameters = {{"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1},
                        {"objectToWorldMatrix", SHADER_FLOAT4X4, 1, -1},
                        {"waterColor", SHADER_FLOAT3, 1, -1}};
    block.values = {program,
                    fullFog,
                    integer(1),
                    integer(RENDER_BLEND_SOURCE_ALPHA),
                    integer(RENDER_BLEND_INVERSE_SOURCE_ALPHA),
                    integer(RENDER_WRITE_DISABLED)};
    const std::vector<ShaderFileStateEntry> states = {{1, 0, true, PROGRAM},
                                                      {23, 0, true, FOG_ON},
                                                      {3, 0, true, SOURCE_ALPHA},
                                                      {4, 0, true, INVERSE_SOURCE_ALPHA},
                                                      {9, 0, true, DISABLED}};
    block.styles = {{"waterBlockStyle", 0, states}, {"waterPathStyle", 0, states}};
    return Tools::ShaderFileWriter::WriteForAllGenerations(block);
}

class LevelWater : public ::testing::Test {
protected:
    LevelWater()
    {
        pond = WaterTypeManager::Get()->CreateWaterType("Pond");
        region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/pond.lvl", IntVec3(64, 0, 0));
    }
    ~LevelWater() override
    {
        running.Engine().GetWorld()->Unload();
        WaterTypeManager::Get()->ReleaseWaterType(pond);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // A level over a flat terrain of 32 x 32 cells with a pond, a river and a wave set.
    std::unique_ptr<Level> WateredLevel(Region* in = nullptr)
    {
        auto level = std::make_unique<Level>(in);
        level->NewSpace(Vec2(32, 32));
        auto terrain = std::make_unique<Terrain>(nullptr);
        terrain->New(32, 32);
        level->SetTerrain(std::move(terrain));
        level->ResizeSectorLayers();
        Water* water = level->NewWater();
        water->AddWaterLayer("Pond", 5.0f)->UpdateArea(Vec3(13, 0, 13), 10.0f, true);
        WaterPath* river = water->AddWaterPath("Pond", 3.0f, Point(5, 26));
        river->AddControlPoint(Point(25, 26));
        WaterWaveSet* waves = water->AddWaveSet(1.0f, Point(5, 30));
        waves->AddControlPoint(Point(25, 30));
        return level;
    }
    // The level drawn by the normal renderer from above over a plain background, without its
    // ground; the frame as the back end holds it.
    std::vector<Pixel> Draw(const Level& level)
    {
        const Frustum frustum = camera.GetFrustum(kViewport);
        GraphicsNormalRenderer renderer;
        renderer.SetViewer(level.GetRegion(), camera, kViewport, frustum);
        renderer.SetGenerationId(running.Graphics().GetGenerationId());
        renderer.AddRegionToScene(level.GetRegion());
        renderer.EnableTerrain(false);
        renderer.SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        level.AddToScene(renderer, frustum, nullptr);
        GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
        canvas.SetTargetSurface(nullptr);
        std::vector<Pixel> frame(std::size_t(kViewport.width) * std::size_t(kViewport.height));
        if (!running.Device().BeginFrame()) {
            ADD_FAILURE() << "no frame";
            return frame;
        }
        renderer.Render(canvas, false, false);
        running.Device().EndFrame();
        EXPECT_TRUE(running.Device().ReadFrameBuffer(frame.data(), kViewport.width, kViewport.height));
        return frame;
    }
    // The colour (no alpha) of the pixel where a point of the level shows.
    Pixel ColourAt(const std::vector<Pixel>& frame, const Vec3& point) const
    {
        const Vec2 p = camera.Project(point, kViewport);
        EXPECT_TRUE(p.x >= 0 && p.x < float(kViewport.width) && p.y >= 0 && p.y < float(kViewport.height))
            << point.x << ", " << point.z;
        const int x = std::clamp(int(p.x), 0, kViewport.width - 1), y = std::clamp(int(p.y), 0, kViewport.height - 1);
        return frame[std::size_t(y) * std::size_t(kViewport.width) + std::size_t(x)] & 0x00FFFFFFu;
    }
    static constexpr Pixel kBackground = 0x331A66u;
    static inline const Viewport kViewport{0, 0, 64, 48};

    static std::string Bytes(const BinaryWriter& writer)
    {
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
    }
    static std::string Saved(const Level& level)
    {
        BinaryWriter writer;
        EXPECT_TRUE(level.SaveToBuffer(writer));
        return Bytes(writer);
    }
    // The first offset where the two differ (the size of the shorter when one starts the other,
    // a's size when they are equal), so that a failure names a place rather than dumping files.
    static std::size_t FirstDifference(const std::string& a, const std::string& b)
    {
        const std::size_t n = std::min(a.size(), b.size());
        const auto at = std::mismatch(a.begin(), a.begin() + n, b.begin());
        return at.first == a.begin() + n && a.size() == b.size() ? b.size() : std::size_t(at.first - a.begin());
    }
    // Where the payload of the first chunk of that id starts, and its size; npos when none.
    static std::pair<std::size_t, std::uint32_t> FindChunk(const std::string& file, std::uint32_t id)
    {
        std::size_t at = 4;
        while (at + 8 <= file.size()) {
            std::uint32_t chunkId = 0;
            std::uint32_t size = 0;
            std::memcpy(&chunkId, file.data() + at, 4);
            std::memcpy(&size, file.data() + at + 4, 4);
            if (chunkId == id)
                return {at + 8, size};
            at += 8 + size;
        }
        return {std::string::npos, 0};
    }

    // Whether every layer and river holds a type.
    static bool EveryObjectTyped(const Water& water)
    {
        for (unsigned int i = 0; i < water.GetNumLayers(); ++i) {
            if (water.GetLayer(i) == nullptr || water.GetLayer(i)->GetWaterType() == nullptr)
                return false;
        }
        for (unsigned int i = 0; i < water.GetNumPaths(); ++i) {
            if (water.GetPath(i) == nullptr || water.GetPath(i)->GetWaterType() == nullptr)
                return false;
        }
        return true;
    }
    // What the level holds of its water: objects, blocks and control points.
    static std::vector<unsigned int> WaterContents(const Water& water)
    {
        std::vector<unsigned int> contents;
        for (unsigned int i = 0; i < water.GetNumLayers(); ++i)
            contents.push_back(water.GetLayer(i) != nullptr ? water.GetLayer(i)->GetNumBlocks() : 1000);
        for (unsigned int i = 0; i < water.GetNumPaths(); ++i)
            contents.push_back(water.GetPath(i) != nullptr ? water.GetPath(i)->GetNumControlPoints() : 1000);
        for (unsigned int i = 0; i < water.GetNumWaveSets(); ++i)
            contents.push_back(water.GetWaveSet(i) != nullptr ? water.GetWaveSet(i)->GetNumControlPoints() : 1000);
        return contents;
    }
    static int CountChunks(const std::string& file, std::uint32_t id)
    {
        int count = 0;
        for (std::size_t at = 4; at + 8 <= file.size();) {
            std::uint32_t chunkId = 0;
            std::uint32_t size = 0;
            std::memcpy(&chunkId, file.data() + at, 4);
            std::memcpy(&size, file.data() + at + 4, 4);
            count += chunkId == id ? 1 : 0;
            at += 8 + size;
        }
        return count;
    }
    static std::string ChunkOf(const std::string& file, std::uint32_t id)
    {
        const auto [at, size] = FindChunk(file, id);
        return at == std::string::npos ? std::string() : file.substr(at, size);
    }

    TestSupport::RunningEngine running{{{"database.arz", SplashDatabase()},
                                        {Water::kWaterShaderFile, WaterColourShader()},
                                        {kSplashFile, SplashEffectFile()}}};
    WaterType* pond = nullptr;
    Region* region = nullptr;
    // Straight down on the level's middle.
    Camera camera = [] {
        Camera made;
        made.SetCoords(Coords::LookAt(Vec3(16, 40, 16.01f), Vec3(16, 0, 16), Vec3(0, 1, 0)));
        made.SetFarPlane(500.0f);
        return made;
    }();
};

TEST_F(LevelWater, NewWaterTakesTheGroundsSize)
{
    Level level(nullptr);
    Water* none = level.NewWater();
    EXPECT_EQ(none->GetSizeX(), 0u);
    EXPECT_EQ(none->GetSizeZ(), 0u);

    // Without its system's record the grid's cells are 1 unit apart: its box spans 21 by 13.
    auto underground = std::make_unique<GridRegion>(nullptr);
    underground->Resize(21, 2, 13);
    level.SetGridRegion(std::move(underground));
    Water* grid = level.NewWater();
    EXPECT_EQ(grid->GetSizeX(), 21u);
    EXPECT_EQ(grid->GetSizeZ(), 13u);
    EXPECT_EQ(level.GetWater(), grid);

    auto terrain = std::make_unique<Terrain>(nullptr);
    terrain->New(32, 16);
    level.SetTerrain(std::move(terrain));
    Water* onTerrain = level.NewWater();
    EXPECT_EQ(onTerrain->GetSizeX(), 32u);
    EXPECT_EQ(onTerrain->GetSizeZ(), 16u);
    EXPECT_EQ(onTerrain->GetNumBlocksX(), 4u);
    EXPECT_EQ(onTerrain->GetNumBlocksZ(), 2u);
    EXPECT_EQ(onTerrain->GetTerrain(), level.GetTerrain());
}

TEST_F(LevelWater, TheWaterChunkRoundTripsThroughTheLevelFile)
{
    auto source = WateredLevel();
    const std::string file = Saved(*source);
    ASSERT_NE(FindChunk(file, 9).first, std::string::npos);
    source.reset();

    Level loaded(nullptr);
    ASSERT_TRUE(loaded.Load(file.data(), file.size(), false));
    const Water* water = loaded.GetWater();
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->GetSizeX(), 32u);
    ASSERT_NE(water->GetLayer(0), nullptr);
    EXPECT_EQ(water->GetLayer(0)->GetNumBlocks(), 9u);
    EXPECT_EQ(water->GetPath(0)->GetNumControlPoints(), 2u);
    EXPECT_EQ(water->GetWaveSet(0)->GetNumControlPoints(), 2u);
    EXPECT_EQ(FirstDifference(Saved(loaded), file), file.size());
}

TEST_F(LevelWater, AWaterChunkThatDoesNotLoadGoesBackUnchanged)
{
    auto source = WateredLevel();
    std::string file = Saved(*source);
    source.reset();
    const std::pair<std::size_t, std::uint32_t> chunk = FindChunk(file, 9);
    const std::size_t at = chunk.first;
    const std::uint32_t size = chunk.second;
    ASSERT_NE(at, std::string::npos);
    const auto word = [&](std::size_t offset, std::uint32_t value) {
        std::string damaged = file;
        std::memcpy(damaged.data() + at + offset, &value, 4);
        return damaged;
    };
    // The header: magic, version, types, layers (12), rivers (16), wave sets (20); then two type
    // records (Pond for the layer, Pond for the river), the layer, the river and the wave set.
    const struct {
        const char* what;
        std::string file;
    } damages[] = {
        {"a wrong magic", word(0, 0x12345678u)},
        {"a layer count of 2 with one layer written", word(12, 2u)},
        // Counts that leave records unread, or read one kind of record as another: the water
        // must not load in part (and lose the rest at the next save).
        {"no river: its record and the waves' left over", word(16, 0u)},
        {"no wave set: its record left over", word(20, 0u)},
        {"two rivers: the wave set read as the second", word(16, 2u)},
        {"the layer names a type the chunk lacks", [&] {
             std::string damaged = file;
             std::size_t name = at;
             for (int n = 0; n < 3; ++n)
                 name = damaged.find("Pond", name + (n == 0 ? 0 : 1));
             EXPECT_LT(name, at + size);
             damaged[name + 1] = 'x';
             return damaged;
         }()},
    };
    for (const auto& damage : damages) {
        running.Engine().ClearMessages();
        Level loaded(nullptr);
        ASSERT_TRUE(loaded.Load(damage.file.data(), damage.file.size(), false)) << damage.what;
        EXPECT_EQ(loaded.GetWater(), nullptr) << damage.what;
        EXPECT_TRUE(running.Engine().Logged("Level chunk 9 (water)")) << damage.what;
        EXPECT_EQ(FirstDifference(Saved(loaded), damage.file), damage.file.size()) << damage.what;
    }
}

// A level whose water holds, among its pond, river and waves, a layer or river without a type (a
// typo in its type name) saves, loads back with all of its water and saves the same file; water
// added after the load is saved with the rest, none of it lost.
TEST_F(LevelWater, ALevelWithAnUntypedLayerOrRiverLoadsAllItsWater)
{
    const struct {
        const char* what;
        bool untypedLayer;
        bool untypedRiver;
    } cases[] = {
        {"an untyped layer", true, false},
        {"an untyped river", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = WateredLevel();
        Water* water = source->GetWater();
        if (c.untypedLayer)
            water->AddWaterLayer("Pnod", 4.0f)->UpdateArea(Vec3(25, 0, 8), 4.0f, true);
        if (c.untypedRiver)
            water->GetPath(0)->SetWaterType("Pnod");
        const std::vector<unsigned int> contents = WaterContents(*water);
        const std::string file = Saved(*source);
        source.reset();

        Level loaded(nullptr);
        ASSERT_TRUE(loaded.Load(file.data(), file.size(), false));
        ASSERT_NE(loaded.GetWater(), nullptr) << "the level's water loads";
        Water& read = *loaded.GetWater();
        EXPECT_EQ(WaterContents(read), contents);
        EXPECT_EQ(read.GetLayer(0)->GetWaterType(), pond);
        EXPECT_EQ(read.GetPath(0)->GetWaterType(), c.untypedRiver ? nullptr : pond);
        if (c.untypedLayer) {
            EXPECT_EQ(read.GetLayer(1)->GetWaterType(), nullptr);
        }
        EXPECT_EQ(FirstDifference(Saved(loaded), file), file.size());

        read.AddWaterLayer("Pond", 2.0f)->UpdateArea(Vec3(8, 0, 25), 4.0f, true);
        const std::vector<unsigned int> edited = WaterContents(read);
        ASSERT_EQ(edited.size(), contents.size() + 1);
        const std::string next = Saved(loaded);
        Level again(nullptr);
        ASSERT_TRUE(again.Load(next.data(), next.size(), false));
        ASSERT_NE(again.GetWater(), nullptr);
        EXPECT_EQ(WaterContents(*again.GetWater()), edited);
    }
}

// Every byte of the water chunk of a small level, each of its bits flipped and all of them: a load
// either holds all that the chunk holds (its layer's blocks, the river's and the waves' points,
// each layer and river with its type), or keeps the chunk unread and writes it back as it came. A
// layer that fails to load (its type name's length damaged, read as no name) must not leave the
// rest loaded without it, nor load without its type: the next save would drop the layer, or its
// type.
TEST_F(LevelWater, EveryFlippedBitOfTheWaterChunkLoadsItAllOrKeepsItAsItCame)
{
    auto source = std::make_unique<Level>(nullptr);
    source->NewSpace(Vec2(8, 8));
    auto terrain = std::make_unique<Terrain>(nullptr);
    terrain->New(8, 8);
    source->SetTerrain(std::move(terrain));
    source->ResizeSectorLayers();
    Water* water = source->NewWater();
    water->AddWaterLayer("Pond", 5.0f)->UpdateArea(Vec3(4, 0, 4), 3.0f, true);
    water->AddWaterPath("Pond", 3.0f, Point(1, 6))->AddControlPoint(Point(7, 6));
    water->AddWaveSet(1.0f, Point(1, 7))->AddControlPoint(Point(7, 7));
    const std::vector<unsigned int> contents = WaterContents(*water);
    ASSERT_EQ(contents, (std::vector<unsigned int>{1, 2, 2}));
    const std::string file = Saved(*source);
    source.reset();
    const auto [at, size] = FindChunk(file, 9);
    ASSERT_NE(at, std::string::npos);

    int whole = 0, kept = 0, shorter = 0;
    std::string firstShort;
    for (std::size_t offset = 0; offset < size; ++offset) {
        for (const int flip : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF}) {
            std::string damaged = file;
            damaged[at + offset] = char(damaged[at + offset] ^ flip);
            const std::string what = "byte " + std::to_string(offset) + " ^ " + std::to_string(flip);
            Level loaded(nullptr);
            ASSERT_TRUE(loaded.Load(damaged.data(), damaged.size(), false)) << what;
            const std::vector<unsigned int> read =
                loaded.GetWater() != nullptr ? WaterContents(*loaded.GetWater()) : std::vector<unsigned int>();
            const std::string saved = Saved(loaded);
            ASSERT_EQ(CountChunks(saved, 9), 1) << what;
            if (loaded.GetWater() == nullptr) {
                ASSERT_EQ(ChunkOf(saved, 9), ChunkOf(damaged, 9)) << what;
                ++kept;
            } else if (read == contents && EveryObjectTyped(*loaded.GetWater())) {
                ++whole;
            } else if (shorter++ == 0) {
                firstShort = what;
            }
        }
    }
    EXPECT_EQ(shorter, 0) << "loads that hold less than the chunk (an object, block, point or type), the first at "
                          << firstShort;
    EXPECT_GT(kept, 0);
    EXPECT_GT(whole, 0) << "some flips only change a value (a height, a map byte)";
}

TEST_F(LevelWater, TheWaterShowsItsTypesColourWhereTheCameraSeesItAndNothingWhereDry)
{
    pond->WaterColor() = Vec3(1, 0, 0);
    WaterType* lake = WaterTypeManager::Get()->CreateWaterType("Lake");
    lake->WaterColor() = Vec3(0, 0, 1);
    {
        // A pond layer round (13, 13) and a lake river along z = 29, clear of the pond's blocks.
        Level level(region);
        level.NewSpace(Vec2(32, 32));
        auto terrain = std::make_unique<Terrain>(nullptr);
        terrain->New(32, 32);
        level.SetTerrain(std::move(terrain));
        Water* water = level.NewWater();
        ASSERT_NE(water->GetWaterShader(), nullptr);
        water->GetWaterShader()->EnsureAvailable();
        water->AddWaterLayer("Pond", 5.0f)->UpdateArea(Vec3(13, 0, 13), 10.0f, true);
        water->AddWaterPath("Lake", 3.0f, Point(5, 29))->AddControlPoint(Point(25, 29));

        const std::vector<Pixel> frame = Draw(level);
        EXPECT_EQ(ColourAt(frame, Vec3(13, 5, 13)), 0xFF0000u) << "the pond layer";
        EXPECT_EQ(ColourAt(frame, Vec3(15, 3, 29)), 0x0000FFu) << "the lake river";
        EXPECT_EQ(ColourAt(frame, Vec3(4, 5, 4)), kBackground) << "in a pond block, outside its painted circle";
        EXPECT_EQ(ColourAt(frame, Vec3(29, 0, 8)), kBackground) << "no water at all";
    }
    WaterTypeManager::Get()->ReleaseWaterType(lake);
}

TEST_F(LevelWater, ReflectionPlanesOfTheLayersAndRiversInView)
{
    auto level = WateredLevel(region);
    GraphicsReflectionManager manager;
    level->AddReflectionPlanes(manager, camera.GetFrustum(kViewport));
    std::size_t planes = 0;
    for (const GraphicsReflectionManager::Reflection& reflection : manager.GetReflections())
        planes += reflection.members.size();
    EXPECT_EQ(planes, 2u) << "the pond and the river, once each";

    // Looking away from everything.
    camera.SetCoords(Coords::LookAt(Vec3(16, 60, 16), Vec3(16, 120, 16.01f), Vec3(0, 1, 0)));
    GraphicsReflectionManager away;
    level->AddReflectionPlanes(away, camera.GetFrustum(kViewport));
    EXPECT_TRUE(away.GetReflections().empty());
}

TEST_F(LevelWater, SplashesPutAnEffectInTheWorldAtTheSurface)
{
    region->SetLevel(WateredLevel(region));
    Level* level = region->GetLevelPtr();
    level->PostLoad(false);
    Water* water = level->GetWater();
    const auto effects = [&] {
        std::vector<Entity*> all;
        level->GetAllEntities(all);
        std::vector<EffectEntity*> found;
        for (Entity* entity : all) {
            if (entity->IsA(EffectEntity::classInfo))
                found.push_back(static_cast<EffectEntity*>(entity));
        }
        return found;
    };

    // A wake at or above the surface only ripples; an object's splash leaves an effect.
    water->CreateRipple(Vec3(13, 5, 13), 1.0f, 1.0f, Water::SPLASH_WAKE);
    EXPECT_EQ(water->GetRippleSet().GetNumActive(), 1u);
    EXPECT_TRUE(effects().empty());
    water->CreateRipple(Vec3(12, 4, 14), 1.0f, 0.5f, Water::SPLASH_OBJECT);
    const std::vector<EffectEntity*> made = effects();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_STREQ(made[0]->GetObjectName(), kObjectSplash);
    EXPECT_TRUE(made[0]->IsEmitting());
    EXPECT_TRUE(made[0]->GetSelfRemove()) << "it goes when its effect has played";
    EXPECT_EQ(made[0]->GetRegion(), region);
    EXPECT_EQ(made[0]->GetCoords().GetRegionCoords().origin, Vec3(12, 5, 14));
    EXPECT_EQ(water->GetRippleSet().GetNumActive(), 1u) << "too weak for a ripple";

    // A wake under the surface splashes; a record of another class makes nothing.
    water->CreateRipple(Vec3(12, 4, 14), 1.0f, 0.5f, Water::SPLASH_WAKE);
    water->CreateRipple(Vec3(12, 4, 14), 1.0f, 0.5f, Water::SPLASH_BODY);
    water->CreateRipple(Vec3(12, 4, 14), 1.0f, 0.5f, 9);
    EXPECT_EQ(effects().size(), 2u);
}

// Splashes leave once their effects have played: a thousand of them, updated as the level
// updates what its view holds, leave the level's entity count where it was.
TEST_F(LevelWater, AThousandSplashesLeaveWhenTheirEffectsEnd)
{
    region->SetLevel(WateredLevel(region));
    Level* level = region->GetLevelPtr();
    level->PostLoad(false);
    Water* water = level->GetWater();
    const unsigned int entities = level->GetNumEntities();

    for (int i = 0; i < 1000; ++i)
        water->CreateRipple(Vec3(8.0f + float(i % 10), 4.0f, 8.0f + float(i / 100)), 1.0f, 0.5f, Water::SPLASH_OBJECT);
    ASSERT_EQ(level->GetNumEntities(), entities + 1000);

    // Frames on the real clock until the splashes are gone (each lasts a tenth of a second of
    // game time), or for some seconds at most.
    const Frustum view = camera.GetFrustum(kViewport);
    for (int frame = 0; frame < 400 && level->GetNumEntities() > entities; ++frame) {
        running.Frame();
        level->Update(&view, 1, 16);
        if (frame == 0) {
            ASSERT_TRUE(running.WaitForLoader()) << "the effect file loads";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(level->GetNumEntities(), entities);
}

TEST_F(LevelWater, AWaterLoadsOnItsThreadWhileAnotherOfItsTypeIsDrawn)
{
    const std::string file = Saved(*WateredLevel());
    pond->WaterColor() = Vec3(0, 1, 0);
    region->SetLevel(WateredLevel(region));
    const Level& shown = *region->GetLevelPtr();
    Water* drawn = shown.GetWater();
    ASSERT_NE(drawn->GetWaterShader(), nullptr);
    drawn->GetWaterShader()->EnsureAvailable();

    // The loading thread makes its water with the same type and shader while the main thread
    // sets the type's parameters on that shader and draws.
    Level loaded(nullptr);
    bool loadedWell = false;
    std::thread loader([&] { loadedWell = loaded.Load(file.data(), file.size(), false); });
    for (int frame = 0; frame < 20; ++frame) {
        running.Frame();
        drawn->Update(16);
        EXPECT_EQ(ColourAt(Draw(shown), Vec3(13, 5, 13)), 0x00FF00u) << frame;
    }
    loader.join();
    ASSERT_TRUE(loadedWell);
    ASSERT_NE(loaded.GetWater(), nullptr);
    EXPECT_EQ(loaded.GetWater()->GetLayer(0)->GetWaterType(), pond);
    EXPECT_EQ(loaded.GetWater()->GetWaterShader(), drawn->GetWaterShader());
}

// A small level of the world with a path mesh and water: a flat terrain of 16 x 16 cells, a pond,
// a river and a shore.
class LevelWaterAndPathMesh : public LevelWater {
protected:
    ~LevelWaterAndPathMesh() override
    {
        running.Engine().GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        PathFinder::Destroy();
    }

    // The level file, its path mesh built and registered.
    std::string File()
    {
        auto made = std::make_unique<Level>(region);
        made->NewSpace(Vec2(16, 16));
        auto terrain = std::make_unique<Terrain>(region);
        terrain->New(16, 16);
        made->SetTerrain(std::move(terrain));
        made->ResizeSectorLayers();
        Water* water = made->NewWater();
        water->AddWaterLayer("Pond", 5.0f)->UpdateArea(Vec3(8, 0, 8), 4.0f, true);
        WaterPath* river = water->AddWaterPath("Pond", 3.0f, Point(2, 12));
        river->AddControlPoint(Point(14, 12));
        WaterWaveSet* waves = water->AddWaveSet(1.0f, Point(2, 14));
        waves->AddControlPoint(Point(14, 14));
        region->SetLevel(std::move(made));
        Level& level = *region->GetLevelPtr();
        EXPECT_TRUE(level.CreatePathMesh());
        EXPECT_TRUE(level.GetPathMesh().HasMesh());
        return Saved(level);
    }
};

// A level whose path mesh does not load keeps the mesh's chunk and writes it back once, in its
// place: saved and loaded ten times, the file keeps its size and bytes. Here the region was given
// a level anew, which gives it a new id: the mesh names a region the world does not have.
TEST_F(LevelWaterAndPathMesh, AMeshNamingAnUnknownRegionGoesBackOnceAtEverySave)
{
    const std::string file = File();
    ASSERT_EQ(CountChunks(file, 10), 1);
    region->SetLevel(nullptr);
    std::string current = file;
    for (int round = 0; round < 10; ++round) {
        Level loaded(region);
        ASSERT_TRUE(loaded.Load(current.data(), current.size(), false)) << round;
        EXPECT_FALSE(loaded.GetPathMesh().HasMesh()) << round;
        ASSERT_NE(loaded.GetWater(), nullptr) << round;
        const std::string saved = Saved(loaded);
        loaded.Unload(false);
        ASSERT_EQ(saved.size(), file.size()) << "round " << round;
        ASSERT_EQ(FirstDifference(saved, file), file.size()) << "round " << round;
        current = saved;
    }
}

// Damage in the water and path-mesh chunks of a level: every cut fails the load with nothing
// kept; every byte of the two chunks flipped either still loads all that the chunk holds, or
// keeps the chunk unread and writes it back unchanged (in either case once). No load reports
// success with less than the file holds.
TEST_F(LevelWaterAndPathMesh, DamagedWaterAndMeshChunksLoadWholeOrAreKeptAsTheyCame)
{
    const std::string file = File();
    const Water& made = *region->GetLevelPtr()->GetWater();
    const std::vector<unsigned int> contents = WaterContents(made);
    ASSERT_EQ(contents, (std::vector<unsigned int>{4, 2, 2}));
    {
        Level whole(region);
        ASSERT_TRUE(whole.Load(file.data(), file.size(), false));
        ASSERT_TRUE(whole.GetPathMesh().HasMesh()) << "the mesh loads when whole";
        ASSERT_NE(whole.GetWater(), nullptr);
        EXPECT_EQ(WaterContents(*whole.GetWater()), contents);
        whole.Unload(false);
    }

    const auto [waterAt, waterSize] = FindChunk(file, 9);
    const auto [meshAt, meshSize] = FindChunk(file, 10);
    ASSERT_NE(waterAt, std::string::npos);
    ASSERT_NE(meshAt, std::string::npos);
    // Cut anywhere from the water chunk's header to the end of the mesh chunk.
    for (std::size_t cut = waterAt - 8; cut < meshAt + meshSize; ++cut) {
        Level level(region);
        ASSERT_FALSE(level.Load(file.data(), cut, false)) << "cut at " << cut;
        EXPECT_EQ(level.GetWater(), nullptr);
        EXPECT_FALSE(level.GetPathMesh().HasMesh());
    }

    int wholeWater = 0, keptWater = 0, wholeMesh = 0, keptMesh = 0;
    for (const auto& [from, to] : {std::pair{waterAt, waterAt + waterSize}, std::pair{meshAt, meshAt + meshSize}}) {
        for (std::size_t at = from; at < to; ++at) {
            std::string damaged = file;
            damaged[at] = char(damaged[at] ^ 0xFF);
            const std::string what = "byte " + std::to_string(at) + (at < waterAt + waterSize ? " (water)" : " (mesh)");
            Level level(region);
            ASSERT_TRUE(level.Load(damaged.data(), damaged.size(), false)) << what;
            // What was read, before a save drops what a changed value left dry.
            const std::vector<unsigned int> read =
                level.GetWater() != nullptr ? WaterContents(*level.GetWater()) : std::vector<unsigned int>();
            const std::string saved = Saved(level);
            ASSERT_EQ(CountChunks(saved, 9), 1) << what;
            ASSERT_EQ(CountChunks(saved, 10), 1) << what;
            if (level.GetWater() != nullptr) {
                EXPECT_EQ(read, contents) << what << " loaded less than it holds";
                ++wholeWater;
            } else {
                EXPECT_EQ(ChunkOf(saved, 9), ChunkOf(damaged, 9)) << what;
                ++keptWater;
            }
            if (level.GetPathMesh().HasMesh()) {
                ++wholeMesh;
            } else {
                EXPECT_EQ(ChunkOf(saved, 10), ChunkOf(damaged, 10)) << what;
                ++keptMesh;
            }
            level.Unload(false);
        }
    }
    EXPECT_GT(keptWater, 0);
    EXPECT_GT(wholeWater, 0) << "some flips only change a value (a height, a map byte)";
    EXPECT_GT(keptMesh, 0);
    EXPECT_GT(wholeMesh, 0);
}

} // namespace
} // namespace GAME
