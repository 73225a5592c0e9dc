/*
 * Checks the Emitter's simulation with no drawing: counts, array capacity, per-particle curves,
 * emission shapes, anchors, completion and the emitter light. Each test fills EmitterData through
 * a setup callback, builds the emitter in EmitterSim with a fixed seed and a millisecond clock the
 * test owns, and steps it in 100 ms frames that mark it drawn by default. Make must come before
 * Frame, which uses the emitter it created. The TestEngine fixture collects the log messages that
 * the capacity warning is checked against.
 */
#include "entities/effects/Emitter.h"

#include "core/threads/Timer.h"
#include "entities/effects/EmitterData.h"
#include "entities/effects/EmitterLight.h"

#include "support/ClockTimer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace GAME {
namespace {

// Game time of the test's own, in milliseconds.
using TestSupport::ClockTimer;

// Sets the curve's range and one value at both ends, so it reads y throughout.
void Flat(CurveData& curve, float range, float y)
{
    curve.SetRange(range);
    curve.SetFirstLastY(y, y);
}

// Sets the curve's range and runs it from first to last.
void Ramp(CurveData& curve, float range, float first, float last)
{
    curve.SetRange(range);
    curve.SetFirstLastY(first, last);
}

// An emitter on a fixed clock and seed, drawn after every frame unless told otherwise.
class EmitterSim {
public:
    // The setup runs on data before any emitter exists. With none given, the emitter uses the
    // data's defaults.
    explicit EmitterSim(const std::function<void(EmitterData&)>& setup = {})
    {
        if (setup)
            setup(data);
    }

    // Replaces any earlier emitter and seeds it with 7, so particle placement repeats on every
    // run.
    Emitter& Make()
    {
        emitter = std::make_unique<Emitter>(&data);
        emitter->SetTimer(std::make_unique<ClockTimer>(clock));
        emitter->SeedRandom(7);
        return *emitter;
    }
    // Passing false for draw leaves the emitter undrawn, which stops emission as
    // AnUndrawnEmitterStopsEmittingButKeepsItsCycle shows.
    void Frame(int ms = 100, bool draw = true)
    {
        clock += ms;
        emitter->Update(coords, box, &data, nullptr);
        if (draw)
            emitter->MarkDrawn();
    }
    void Frames(int count, int ms = 100)
    {
        for (int i = 0; i < count; ++i)
            Frame(ms);
    }

    // Declared before emitter, which holds its address, so it is destroyed after the emitter.
    EmitterData data;
    int clock = 0;
    WorldCoords coords;
    // Reused across frames rather than reset. The light test reads it after a frame.
    ABBox box;
    std::unique_ptr<Emitter> emitter;
};

class EmitterTest : public ::testing::Test {
protected:
    TestSupport::TestEngine engine_;
};

TEST_F(EmitterTest, CapacityFollowsTheNeedAndItsCap)
{
    struct Case {
        float rate, lifetime;
        unsigned int capacity;
        bool warned;
    };
    // A need over 10000, or a NaN or infinite lifetime, caps capacity at 10100 and logs the
    // warning. A negative lifetime gets 110, the same as rate 1 with lifetime 1.
    const Case cases[] = {
        {80.0f, 10.0f, 1100, false},
        {1.0f, 1.0f, 110, false},
        {200.0f, 100.0f, 10100, true},
        {80.0f, std::numeric_limits<float>::quiet_NaN(), 10100, true},
        {80.0f, std::numeric_limits<float>::infinity(), 10100, true},
        {80.0f, -5.0f, 110, false},
    };
    for (const Case& c : cases) {
        engine_.ClearMessages();
        EmitterSim sim([&](EmitterData& d) {
            Flat(d.GetCurve(EmitterData::CURVE_RATE), 200.0f, c.rate);
            d.SetFloat(EmitterData::FLOAT_LIFETIME, c.lifetime);
        });
        sim.Make();
        // One update is enough to size the array.
        sim.Frame();
        EXPECT_EQ(sim.emitter->GetCapacity(), c.capacity) << c.rate << " " << c.lifetime;
        EXPECT_EQ(engine_.Logged("which is more than the maximum of 10000."), c.warned) << c.rate << " " << c.lifetime;
    }
}

TEST_F(EmitterTest, EmitsTheWholeParticlesOfTheRate)
{
    struct Case {
        float rate;
        int frames;
        unsigned int particles;
    };
    // Only whole particles are emitted. 15 per second over 0.3 s is 4.5, giving 4, and 5 per
    // second for one 0.1 s step gives none.
    const Case cases[] = {{80.0f, 10, 80}, {15.0f, 10, 15}, {15.0f, 3, 4}, {0.0f, 10, 0}, {5.0f, 1, 0}};
    for (const Case& c : cases) {
        EmitterSim sim([&](EmitterData& d) { Flat(d.GetCurve(EmitterData::CURVE_RATE), 200.0f, c.rate); });
        sim.Make();
        sim.Frames(c.frames);
        EXPECT_EQ(sim.emitter->GetNumParticles(), c.particles) << c.rate << " x " << c.frames;
        EXPECT_EQ(sim.emitter->HasEmittedParticles(), c.particles > 0) << c.rate;
    }
}

TEST_F(EmitterTest, CountsEmissionsTheArrayHasNoRoomFor)
{
    EmitterSim sim([](EmitterData& d) {
        Flat(d.GetCurve(EmitterData::CURVE_RATE), 20000.0f, 2000.0f);
        d.SetFloat(EmitterData::FLOAT_LIFETIME, 0.001f); // need 10: room for 110
    });
    sim.Make();
    sim.Frame();
    EXPECT_EQ(sim.emitter->GetCapacity(), 110u);
    // 2000 per second over 0.1 s counts 200 emitted, well beyond the array's room of 110.
    EXPECT_EQ(sim.emitter->GetNumEmitted(), 200u);
    EXPECT_EQ(sim.emitter->GetNumParticles(), 0u) << "each lived 0.001 s of a 0.1 s step";
}

TEST_F(EmitterTest, AnUndrawnEmitterStopsEmittingButKeepsItsCycle)
{
    EmitterSim sim;
    sim.Make();
    sim.Frame(100, false);
    const unsigned int first = sim.emitter->GetNumParticles();
    // With the default data, one undrawn step still emits 8 particles.
    EXPECT_EQ(first, 8u);
    sim.Frame(100, false);
    sim.Frame(100, false);
    // Undrawn steps add no particles and do not age them, as particle 0 stays at 0.1. The cycle
    // time still advances to 0.3.
    EXPECT_EQ(sim.emitter->GetNumParticles(), first);
    EXPECT_NEAR(sim.emitter->GetCycleTime(), 0.3f, 1e-5f);
    EXPECT_NEAR(sim.emitter->GetParticle(0).age, 0.1f, 1e-5f);

    // Drawn again: the time out of view reaches the particles in one step, emission takes 0.1 s.
    sim.emitter->MarkDrawn();
    sim.Frame(100, false);
    // Only 8 are added, one step's worth, not the 0.3 s spent out of view.
    EXPECT_EQ(sim.emitter->GetNumParticles(), first + 8u);
}

TEST_F(EmitterTest, ParticlesFollowTheirCurves)
{
    struct Case {
        const char* name;
        std::function<void(EmitterData&)> setup;
        int frames;
        // Checks the oldest particle (emitted in the first frame) and the emitter.
        std::function<void(const Particle&, const Emitter&)> check;
    };
    // 10 per second on 100 ms steps gives exactly one particle per frame.
    const auto oneAFrame = [](EmitterData& d) { Flat(d.GetCurve(EmitterData::CURVE_RATE), 200.0f, 10.0f); };
    const Case cases[] = {
        {"colour and size by age",
         [&](EmitterData& d) {
             oneAFrame(d);
             Ramp(d.GetCurve(EmitterData::CURVE_ALPHA), 1.0f, 1.0f, 0.0f);
             Ramp(d.GetCurve(EmitterData::CURVE_RED), 1.0f, 0.0f, 1.0f);
             Ramp(d.GetCurve(EmitterData::CURVE_SIZE), 0.5f, 0.5f, 0.0f);
         },
         20,
         [](const Particle& p, const Emitter&) {
             EXPECT_NEAR(p.age, 2.0f, 1e-4f);
             // The curves read at 0.2 of their span: alpha 1 to 0 gives 0.8, red 0 to 1 gives 0.2,
             // size 0.5 to 0 gives 0.4. Green keeps its untouched 0.5.
             EXPECT_NEAR(p.alpha, 0.8f, 1e-4f);
             EXPECT_NEAR(p.red, 0.2f, 1e-4f);
             EXPECT_NEAR(p.green, 0.5f, 1e-4f);
             EXPECT_NEAR(p.size, 0.4f, 1e-4f);
         }},
        {"lifetime ends particles",
         [&](EmitterData& d) {
             oneAFrame(d);
             d.SetFloat(EmitterData::FLOAT_LIFETIME, 0.55f);
         },
         20,
         [](const Particle& p, const Emitter& e) {
             // With one particle per 0.1 s and a lifetime of 0.55, only ages 0.1 to 0.5 remain:
             // five particles.
             EXPECT_EQ(e.GetNumParticles(), 5u);
             EXPECT_LT(p.age, 0.55f);
         }},
        {"speed, gravity and drag",
         [&](EmitterData& d) {
             oneAFrame(d);
             Flat(d.GetCurve(EmitterData::CURVE_SPEED), 10.0f, 2.0f);
             Flat(d.GetCurve(EmitterData::CURVE_SPREAD), 360.0f, 0.0f);
             Flat(d.GetCurve(EmitterData::CURVE_GRAVITY), 20.0f, 10.0f + 4.0f);
             Flat(d.GetCurve(EmitterData::CURVE_DRAG), 1.0f, 0.5f);
             Flat(d.GetCurve(EmitterData::CURVE_RADIUS), 1.0f, 0.0f); // within 0.01 of the centre
         },
         1,
         [](const Particle& p, const Emitter&) {
             // Straight up at 2 (spread 0), then gravity 4 for 0.1 s, then half dragged away.
             EXPECT_NEAR(p.velocity.y, (2.0f - 0.4f) * 0.5f, 2e-3f);
             EXPECT_NEAR(p.position.y, 0.2f, 0.012f);
         }},
        {"towards the centre",
         [&](EmitterData& d) {
             oneAFrame(d);
             d.SetBoolean(EmitterData::BOOL_TOWARDS_CENTER, true);
             Flat(d.GetCurve(EmitterData::CURVE_SPEED), 10.0f, 1.0f);
             d.SetInteger(EmitterData::INT_SHAPE, EmitterData::SHAPE_RING);
             Flat(d.GetCurve(EmitterData::CURVE_RADIUS), 1.0f, 0.5f);
             Flat(d.GetCurve(EmitterData::CURVE_GRAVITY), 10.0f, 10.0f);
         },
         1,
         [](const Particle& p, const Emitter&) {
             // Lifetime 0.5 equals the ring radius 0.5 over speed 1. After 0.1 s the particle is
             // 0.4 from the centre, and gravity 10 leaves its speed at 1.
             EXPECT_NEAR(p.lifetime, 0.5f, 1e-4f);
             EXPECT_NEAR(p.velocity.Length(), 1.0f, 1e-4f);
             EXPECT_NEAR(p.position.Length(), 0.4f, 1e-3f);
         }},
        {"random rotation in whole degrees",
         [&](EmitterData& d) {
             oneAFrame(d);
             d.SetBoolean(EmitterData::BOOL_RANDOM_ROTATION, true);
             Flat(d.GetCurve(EmitterData::CURVE_ROTATION_SPEED), 720.0f, 360.0f);
         },
         1,
         [](const Particle& p, const Emitter&) {
             // Random rotation is a whole number of degrees, below 360.
             EXPECT_EQ(p.rotation, std::floor(p.rotation));
             EXPECT_LT(p.rotation, 360.0f);
         }},
        {"looping never completes",
         [&](EmitterData& d) {
             oneAFrame(d);
             d.SetLoop(true);
             d.SetFloat(EmitterData::FLOAT_LIFETIME, 1.0f);
         },
         150,
         [](const Particle&, const Emitter& e) {
             EXPECT_FALSE(e.IsComplete());
             EXPECT_NEAR(e.GetCycleTime(), 5.0f, 1e-3f);
             // A 1 s lifetime with one particle per frame leaves ages 0.1 to 0.9: nine particles.
             // After 15 s the cycle time reads 5.
             EXPECT_EQ(e.GetNumParticles(), 9u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmitterSim sim(c.setup);
        sim.Make();
        sim.Frames(c.frames);
        ASSERT_GT(sim.emitter->GetNumParticles(), 0u);
        // The array is not ordered by age: find the oldest.
        const Particle* oldest = &sim.emitter->GetParticle(0);
        for (unsigned int i = 0; i < sim.emitter->GetNumParticles(); ++i) {
            if (sim.emitter->GetParticle(i).age > oldest->age)
                oldest = &sim.emitter->GetParticle(i);
        }
        c.check(*oldest, *sim.emitter);
    }
}

TEST_F(EmitterTest, ShapesPlaceEveryParticle)
{
    const float r = 0.5f;
    struct Case {
        int shape;
        std::function<void(const Vec3&)> check;
    };
    const Case cases[] = {
        {EmitterData::SHAPE_SPHERE, [&](const Vec3& p) { EXPECT_LE(p.Length(), r + 1e-3f); }},
        {EmitterData::SHAPE_DISC,
         [&](const Vec3& p) {
             EXPECT_LE(p.Length(), r + 1e-3f);
             EXPECT_NEAR(p.y, 0.0f, 1e-3f);
         }},
        {EmitterData::SHAPE_RING,
         [&](const Vec3& p) {
             EXPECT_NEAR(p.Length(), r, 1e-3f);
             EXPECT_NEAR(p.y, 0.0f, 1e-3f);
         }},
        {EmitterData::SHAPE_LINE,
         [&](const Vec3& p) {
             EXPECT_NEAR(p.x, 0.0f, 1e-3f);
             EXPECT_NEAR(p.z, 0.0f, 1e-3f);
             EXPECT_GE(p.y, -1e-3f);
             EXPECT_LT(p.y, r + 1e-3f);
         }},
        {EmitterData::SHAPE_SPHERE_SURFACE, [&](const Vec3& p) { EXPECT_NEAR(p.Length(), r, 1e-3f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        EmitterSim sim([&](EmitterData& d) {
            // 10000 per second over one 0.1 s step emits 1000 particles, all checked within 1e-3.
            Flat(d.GetCurve(EmitterData::CURVE_RATE), 20000.0f, 10000.0f);
            d.SetFloat(EmitterData::FLOAT_LIFETIME, 0.5f);
            d.SetInteger(EmitterData::INT_SHAPE, c.shape);
        });
        sim.Make();
        sim.Frame();
        ASSERT_EQ(sim.emitter->GetNumParticles(), 1000u);
        for (unsigned int i = 0; i < 1000; ++i)
            c.check(sim.emitter->GetParticle(i).position);
    }
}

TEST_F(EmitterTest, AnchoredParticlesLieBetweenTheAnchors)
{
    struct Case {
        Vec3 a, b;
        Vec3 low, high;
    };
    const Case cases[] = {
        {Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(1.01f, 2, 3)},
        {Vec3(1, 2, 3), Vec3(1.0005f, 2, 3), Vec3(1, 2, 3), Vec3(1, 2, 3)},
        {Vec3(0, 0, 0), Vec3(0, 0, 4), Vec3(0, 0, 0), Vec3(0, 0, 4)},
    };
    for (const Case& c : cases) {
        EmitterSim sim([](EmitterData& d) {
            Flat(d.GetCurve(EmitterData::CURVE_RATE), 200.0f, 100.0f);
            // Speed 0 keeps particles where they were emitted, so their positions show the anchor
            // placement.
            Flat(d.GetCurve(EmitterData::CURVE_SPEED), 10.0f, 0.0f);
        });
        Emitter& emitter = sim.Make();
        emitter.SetAnchored(true);
        emitter.SetAnchor1(WorldVec3(nullptr, c.a));
        emitter.SetAnchor2(WorldVec3(nullptr, c.b));
        sim.Frame(100);
        ASSERT_GT(emitter.GetNumParticles(), 0u);
        for (unsigned int i = 0; i < emitter.GetNumParticles(); ++i) {
            const Vec3& p = emitter.GetParticle(i).position;
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_GE(p[axis], c.low[axis] - 1e-3f) << i;
                EXPECT_LE(p[axis], c.high[axis] + 1e-3f) << i;
            }
        }
    }
}

TEST_F(EmitterTest, ProgressAndCompletion)
{
    EmitterSim sim([](EmitterData& d) { d.SetFloat(EmitterData::FLOAT_LIFETIME, 1.0f); });
    Emitter& emitter = sim.Make();
    sim.Frames(50);
    // 50 steps (5 s) give progress 0.5, and 100 steps give 1.0.
    EXPECT_NEAR(emitter.GetProgress(&sim.data), 0.5f, 1e-4f);
    EXPECT_FALSE(emitter.IsComplete());
    sim.Frames(50);
    EXPECT_NEAR(emitter.GetProgress(&sim.data), 1.0f, 1e-4f);
    EXPECT_FALSE(emitter.IsComplete()) << "particles still live";
    const unsigned int left = emitter.GetNumParticles();
    // 1.1 s more outlives the 1 s lifetime of the last particles, so none remain and the emitter
    // is complete.
    sim.Frames(11);
    EXPECT_EQ(emitter.GetNumParticles(), 0u);
    EXPECT_GT(left, 0u);
    EXPECT_TRUE(emitter.IsComplete());

    // Stopped: complete once the particles are gone, even mid-cycle.
    EmitterSim stopped([](EmitterData& d) {
        d.SetLoop(true);
        d.SetFloat(EmitterData::FLOAT_LIFETIME, 0.3f);
    });
    stopped.Make();
    stopped.Frames(5);
    // A looping emitter reports progress 0 after 0.5 s.
    EXPECT_FLOAT_EQ(stopped.emitter->GetProgress(&stopped.data), 0.0f);
    stopped.emitter->StopEmitting();
    // 0.5 s outlives the 0.3 s lifetime, so every particle is gone even though the cycle is
    // unfinished.
    stopped.Frames(5);
    EXPECT_TRUE(stopped.emitter->IsComplete());
}

TEST_F(EmitterTest, LightFollowsItsCurvesAndFadesIn)
{
    EmitterSim sim([](EmitterData& d) {
        d.SetBoolean(EmitterData::BOOL_LIGHT, true);
        d.SetBoolean(EmitterData::BOOL_LIGHT_SHADOWS, true);
        Flat(d.GetCurve(EmitterData::CURVE_LIGHT_RED), 1.0f, 1.0f);
        Flat(d.GetCurve(EmitterData::CURVE_LIGHT_RADIUS), 15.0f, 6.0f);
    });
    Emitter& emitter = sim.Make();
    // No light exists before the first Update.
    EXPECT_EQ(emitter.GetLight(), nullptr);
    sim.Frame();
    ASSERT_NE(emitter.GetLight(), nullptr);
    EXPECT_TRUE(emitter.GetLight()->IsEnabled());
    EXPECT_TRUE(emitter.GetLight()->GetShadowCasting());
    // After 0.1 s of fade-in, red 1.0 reads 0.05 and green 0.025: both are scaled by the same
    // 0.05, while the radius is not faded.
    EXPECT_NEAR(emitter.GetLight()->GetColor().r, 0.05f, 1e-5f);
    EXPECT_NEAR(emitter.GetLight()->GetColor().g, 0.025f, 1e-5f);
    EXPECT_FLOAT_EQ(emitter.GetLight()->GetRadius(), 6.0f);
    EXPECT_GE(sim.box.extents.x, 6.0f) << "the box holds the light";
    // 3.1 s in all is past the fade, so red reaches its full 1.0.
    sim.Frames(30);
    EXPECT_FLOAT_EQ(emitter.GetLight()->GetColor().r, 1.0f);

    // Turning the flag off disables the light but keeps the light object.
    sim.data.SetBoolean(EmitterData::BOOL_LIGHT, false);
    sim.Frame();
    EXPECT_FALSE(emitter.GetLight()->IsEnabled());
}

} // namespace
} // namespace GAME
