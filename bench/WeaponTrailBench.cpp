// One frame of 100 weapon trails, each on a blade swinging 0.2 rad a frame, updated (sampled,
// shrunk, faded, the strip rebuilt) and drawn into the canvas's buffer on a back end that draws
// nothing, against a plain loop writing the same number of 24-byte vertex records into the same
// buffer. "trails_vs_plain_loop" is the ratio of the two times.
#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "entities/effects/WeaponTrail.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "ThreadClock.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace GAME;
using Bench::ThreadSeconds;

constexpr int kTrails = 100;
constexpr int kFrameMs = 16;
constexpr float kTurn = 0.2f;
constexpr const char* kRecord = "records/bench/trail.dbr";

// A blade turning about its own position: "Anchor1" two units out, "Anchor2" one.
class Blade : public Entity {
public:
    WorldCoords GetAttachedCoords(const Name& point) const override
    {
        static const Name upper = Name::Create("Anchor1");
        static const Name lower = Name::Create("Anchor2");
        const float radius = point == upper ? 2.0f : point == lower ? 1.0f : 0.0f;
        WorldCoords coords = GetCoords();
        coords.Translate(Vec3(std::cos(angle) * radius, std::sin(angle) * radius, 0.0f));
        return coords;
    }
    float angle = 0.0f;
};

class BareScene : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kRecord)
        .String("Class", {"WeaponTrail"})
        .String("Shader", {"Shaders/Trail.ssh"})
        .String("Texture", {"Textures/trail.tex"})
        .Int("Red256", {255})
        .Int("Alpha256", {255})
        .Int("MSFadeTime", {200});
    return builder.Build();
}

// The plain side: the same count of 24-byte records, each written from a few numbers.
struct PlainVertex {
    float position[3];
    std::uint32_t colour;
    float u;
    float v;
};
static_assert(sizeof(PlainVertex) == 24);

bool WritePlain(RenderDynamicVertexBuffer& buffer, unsigned int count, float offset)
{
    auto* vertices = static_cast<PlainVertex*>(buffer.Lock(count * sizeof(PlainVertex)));
    if (vertices == nullptr)
        return false;
    for (unsigned int i = 0; i < count; ++i) {
        const float along = static_cast<float>(i >> 1) * 0.01f + offset;
        vertices[i] = PlainVertex{{along, (i & 1) != 0 ? 1.0f : 2.0f, 0.0f}, 0xFFFF0000u, along, (i & 1) != 0 ? 1.0f : 0.0f};
    }
    buffer.Unlock();
    return true;
}

void BM_WeaponTrailsVsPlainLoop(benchmark::State& state)
{
    TestSupport::RunningEngine running(
        {{"database.arz", Database()},
         {"Textures/trail.tex", TestSupport::MakeTextureFile(15, {TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)})},
         {"Shaders/Trail.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())}});
    running.Engine().LoadDatabase("database.arz");
    running.Control().SetRecording(false);
    running.Device().SetDrawCallLimit(0);
    Region* region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/bench.lvl", IntVec3());
    ObjectManager& objects = *ObjectManager::Get();

    std::vector<Blade*> blades;
    std::vector<WeaponTrail*> trails;
    for (int i = 0; i < kTrails; ++i) {
        auto* blade = new Blade;
        blade->SetObjectId(objects.CreateObjectID());
        objects.RegisterObject(blade);
        blade->angle = 0.01f * static_cast<float>(i);
        auto* trail = objects.CreateObjectFromFile<WeaponTrail>(kRecord);
        if (trail == nullptr) {
            state.SkipWithError("no trail from the record");
            return;
        }
        trail->Start();
        blade->Attach(trail, Coords(), "");
        blade->SetCoords(WorldCoords(region, Coords::Translation(Vec3(static_cast<float>(i % 10) * 5.0f + 3.0f, 1.0f,
                                                                      static_cast<float>(i / 10) * 5.0f))));
        blades.push_back(blade);
        trails.push_back(trail);
    }
    const Name style = Name::Create("normal");
    trails[0]->GetTexture(0, style)->EnsureAvailable();
    trails[0]->GetShader2(0, style)->EnsureAvailable();
    // Into the steady state: segments die as fast as they come.
    for (int frame = 0; frame < 40; ++frame) {
        for (Blade* blade : blades) {
            blade->angle += kTurn;
            blade->Update(kFrameMs);
        }
    }

    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    RenderDynamicVertexBuffer& buffer = *canvas.GetDynamicVertexBuffer();
    BareScene scene;
    RenderablePass pass;
    double trailSeconds = 0.0;
    double plainSeconds = 0.0;
    std::uint64_t trailVertices = 0;
    std::uint64_t plainVertices = 0;
    bool wrote = true;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (std::size_t i = 0; i < blades.size(); ++i) {
            blades[i]->angle += kTurn;
            blades[i]->Update(kFrameMs);
            pass.renderable = trails[i];
            trails[i]->RenderPass(pass, style, canvas, scene);
        }
        const double middle = ThreadSeconds();
        // What each trail drew: two vertices a strip point, at most 500 points.
        std::vector<unsigned int> counts;
        counts.reserve(trails.size());
        for (const WeaponTrail* trail : trails) {
            const std::size_t points = std::min(trail->GetRenderPoints().size(), WeaponTrail::kMaxDrawnPoints);
            counts.push_back(points >= 2 ? static_cast<unsigned int>(2 * points) : 0u);
            trailVertices += counts.back();
        }
        const double plainStart = ThreadSeconds();
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] == 0)
                continue;
            wrote = WritePlain(buffer, counts[i], static_cast<float>(i)) && wrote;
            plainVertices += counts[i];
        }
        const double end = ThreadSeconds();
        benchmark::ClobberMemory();
        trailSeconds += middle - start;
        plainSeconds += end - plainStart;
        state.SetIterationTime(middle - start);
    }
    if (!wrote || trailVertices == 0 || trailVertices != plainVertices)
        state.SkipWithError("the two sides did not write the same vertices");
    const double frames = static_cast<double>(state.iterations());
    state.counters["vertices_per_frame"] = static_cast<double>(trailVertices) / frames;
    state.counters["trails_frame_us"] = 1e6 * trailSeconds / frames;
    state.counters["plain_frame_us"] = 1e6 * plainSeconds / frames;
    state.counters["trails_vs_plain_loop"] = trailSeconds / plainSeconds;

    for (Blade* blade : blades) {
        blade->SetCoords(WorldCoords());
        objects.DestroyObjectEx(blade, __FILE__, __LINE__);
    }
    objects.DestroyPendingObjects(UINT_MAX);
    running.Engine().GetWorld()->Unload();
}
BENCHMARK(BM_WeaponTrailsVsPlainLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
