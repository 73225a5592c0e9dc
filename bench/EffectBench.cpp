// Particle effects, each against its peer in the same run, in rounds that take turns
// (PairedRounds.h), timed in processor time:
// - one frame of an emitter holding 10,000 particles (curves read at every particle's age)
//   against a plain loop of the same integration with fixed coefficients over the same 64-byte
//   records ("update_vs_plain_loop");
// - writing those particles' vertices into the canvas's buffer (four 68-byte vertices each, with
//   the draws on a back end that draws nothing) against copying the same bytes
//   ("vertices_vs_copy").
#include "core/threads/Timer.h"
#include "entities/effects/Emitter.h"
#include "entities/effects/EmitterData.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "PairedRounds.h"
#include "ProcessorSeconds.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using GAME::Bench::ProcessorSeconds;

constexpr unsigned int kParticles = 10000;
constexpr int kFrameMs = 16;
// Frames (or vertex writes) a round makes on each side; the sides' times are one's.
constexpr int kPasses = 20;

class ManualTimer : public GAME::Timer {
public:
    explicit ManualTimer(const int& clock) : clock_(clock) { Start(); }

protected:
    int GetInternalTime() const override { return clock_; }

private:
    const int& clock_;
};

// Particles that live long and are emitted fast, in a cloud with speed, gravity and drag.
GAME::EmitterData FullRecord()
{
    GAME::EmitterData data;
    data.GetCurve(GAME::EmitterData::CURVE_RATE).SetRange(2000.0f);
    data.GetCurve(GAME::EmitterData::CURVE_RATE).SetFirstLastY(2000.0f, 2000.0f);
    data.SetFloat(GAME::EmitterData::FLOAT_LIFETIME, 100000.0f);
    data.GetCurve(GAME::EmitterData::CURVE_SPEED).SetFirstLastY(2.0f, 2.0f);
    data.GetCurve(GAME::EmitterData::CURVE_GRAVITY).SetFirstLastY(5.5f, 5.5f);
    data.GetCurve(GAME::EmitterData::CURVE_DRAG).SetFirstLastY(0.01f, 0.01f);
    data.GetCurve(GAME::EmitterData::CURVE_ALPHA).SetFirstLastY(1.0f, 0.0f);
    data.GetCurve(GAME::EmitterData::CURVE_STRETCH).SetFirstLastY(0.5f, 0.5f);
    return data;
}

// An emitter filled to its 10,000 particles and no longer emitting.
struct FullEmitter {
    explicit FullEmitter(const GAME::EmitterData& record) : data(record), emitter(&data)
    {
        emitter.SetTimer(std::make_unique<ManualTimer>(clock));
        while (emitter.GetNumParticles() < kParticles)
            Frame(100);
        emitter.StopEmitting();
    }
    void Frame(int ms)
    {
        clock += ms;
        GAME::ABBox box;
        emitter.Update(GAME::WorldCoords(), box, &data, nullptr);
        emitter.MarkDrawn();
    }

    GAME::EmitterData data;
    int clock = 0;
    GAME::Emitter emitter;
};

// A scene that sets no parameters of its own: only the emitter's drawing is timed.
class BareScene : public GAME::GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GAME::GraphicsCanvas&, GAME::GraphicsShader2*) override {}
};

// The same integration with fixed coefficients: what the curves cost is the difference.
void PlainUpdate(std::vector<GAME::Particle>& particles, float dt)
{
    const float gravity = 0.5f;
    const float drag = 0.01f;
    for (std::size_t i = 0; i < particles.size();) {
        GAME::Particle& p = particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            p = particles.back();
            particles.pop_back();
            continue;
        }
        p.size = 0.25f;
        p.stretch = 0.5f;
        p.position += p.velocity * dt;
        p.rotation += 0.0f * dt;
        p.velocity.y -= gravity * dt;
        p.velocity *= 1.0f - drag;
        p.red = 0.5f;
        p.green = 0.5f;
        p.blue = 0.5f;
        p.alpha = 1.0f - p.age * 0.1f;
        p.frame = 0;
        ++i;
    }
}

// Both sides keep all their particles, and their ages agree: the same frames passed on each.
void BM_EmitterUpdateVsPlainLoop(benchmark::State& state)
{
    FullEmitter full(FullRecord());
    std::vector<GAME::Particle> plain;
    for (unsigned int i = 0; i < full.emitter.GetNumParticles(); ++i)
        plain.push_back(full.emitter.GetParticle(i));
    const auto emitterSide = [&] {
        const double seconds = ProcessorSeconds([&] {
            for (int frame = 0; frame < kPasses; ++frame)
                full.Frame(kFrameMs);
        });
        return full.emitter.GetNumParticles() == kParticles ? seconds / kPasses : -1.0;
    };
    const auto plainSide = [&] {
        const double seconds = ProcessorSeconds([&] {
            for (int frame = 0; frame < kPasses; ++frame) {
                PlainUpdate(plain, static_cast<float>(kFrameMs) * 0.001f);
                benchmark::DoNotOptimize(plain.data());
            }
        });
        return plain.size() == kParticles ? seconds / kPasses : -1.0;
    };
    const auto sameAges = [&] {
        double emitterAges = 0.0;
        double plainAges = 0.0;
        for (unsigned int i = 0; i < kParticles; ++i) {
            emitterAges += full.emitter.GetParticle(i).age;
            plainAges += plain[i].age;
        }
        return std::fabs(emitterAges - plainAges) <= 1e-4 * plainAges;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "particles died, or the two sides aged them differently",
                                                        emitterSide, plainSide, sameAges, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "update", "plain_loop");
    state.counters["emitter_ns_per_particle"] = 1e9 * result->aSeconds / kParticles;
    state.counters["plain_ns_per_particle"] = 1e9 * result->bSeconds / kParticles;
}
BENCHMARK(BM_EmitterUpdateVsPlainLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_EmitterVerticesVsCopy(benchmark::State& state)
{
    constexpr const char* kTexture = "Effects/bench.tex";
    constexpr const char* kShader = "Shaders/Particle/Bench.ssh";
    GAME::TestSupport::RunningEngine running(
        {{kTexture, GAME::TestSupport::MakeTextureFile(15, {GAME::TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)})},
         {kShader, GAME::Tools::ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeBasicShader())}});
    running.Control().SetRecording(false);
    running.Device().SetDrawCallLimit(0);
    GAME::EmitterData record = FullRecord();
    record.SetTextureName(kTexture);
    record.SetShaderName(kShader);
    FullEmitter full(record);
    const GAME::Name style = GAME::Name::Create("normal");
    full.emitter.GetTexture(0, style)->EnsureAvailable();
    full.emitter.GetShader2(0, style)->EnsureAvailable();

    GAME::GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    GAME::RenderablePass pass;
    pass.renderable = &full.emitter;
    BareScene scene;
    const unsigned int bytes = 4 * kParticles * GAME::Emitter::kVertexSize;
    std::vector<std::uint8_t> source(bytes, 1);
    GAME::RenderDevice& device = running.Device();
    // The emitter must hand the device two triangles a particle in every pass (the device counts
    // the primitives of its draw calls, drawn or not), and the copy must land whole each time.
    int drawnParticles = 0;
    unsigned int copiedBytes = 0;
    const auto writeSide = [&] {
        const int before = device.GetNumFacesRendered();
        const double seconds = ProcessorSeconds([&] {
            for (int i = 0; i < kPasses; ++i)
                full.emitter.RenderPass(pass, style, canvas, scene);
        });
        drawnParticles = (device.GetNumFacesRendered() - before) / (2 * kPasses);
        return full.emitter.IsDrawn() ? seconds / kPasses : -1.0;
    };
    const auto copySide = [&] {
        int landed = 0;
        const double seconds = ProcessorSeconds([&] {
            for (int i = 0; i < kPasses; ++i) {
                void* target = canvas.GetDynamicVertexBuffer()->Lock(bytes);
                if (target != nullptr) {
                    std::memcpy(target, source.data(), bytes);
                    ++landed;
                }
                canvas.GetDynamicVertexBuffer()->Unlock();
                benchmark::ClobberMemory();
            }
        });
        copiedBytes = landed == kPasses ? bytes : 0;
        return seconds / kPasses;
    };
    const auto sameBytes = [&] {
        return drawnParticles == int(kParticles) && copiedBytes == 4 * drawnParticles * GAME::Emitter::kVertexSize;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the emitter did not draw every particle, or the copy did not land", writeSide, copySide, sameBytes,
        GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "vertices", "copy");
    state.counters["vertex_MB_per_s"] = static_cast<double>(bytes) / result->aSeconds / 1e6;
}
BENCHMARK(BM_EmitterVerticesVsCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
