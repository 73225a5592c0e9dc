/*
 * Simulates and draws one particle emitter from an EmitterData description. Update advances the
 * cycle time on every call. It moves the emitter, emits and ages particles only after RenderPass
 * has set drawn_, so simulation runs once per drawn frame on the time gathered since. Emission
 * takes one of three routes: along bones, along a curve through two anchor histories, or from a
 * shape in the emitter's frame. All three write into particles_, whose first numActive_ entries
 * are the live particles. RenderPass writes a four-vertex quad per live particle into the canvas's
 * dynamic vertex buffer and draws one indexed batch per texture frame.
 */
#include "entities/effects/Emitter.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "core/objects/Name.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "data/resources/BaseResourceManager.h"
#include "data/resources/ResourceLoader.h"
#include "entities/effects/EffectEntity.h"
#include "entities/effects/EmitterData.h"
#include "entities/effects/EmitterLight.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/AmbianceManager.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace GAME {

namespace {

constexpr float kPi = 3.14159265358979f;
// Cap on timeStep_, which drives the cycle time, emission, spin, gravity and the light fade;
// particle ageing and movement use the full accumulated time instead.
constexpr float kMaxTimeStep = 0.1f;
// Smallest need AllocateParticles works from, even when the rate curve never rises above zero.
constexpr unsigned int kMinParticles = 10;
// The array is left alone while its capacity lies between the need and the need plus this band;
// otherwise it becomes the need plus kCapacitySpare. A need of 300 grows it to 400; a later need
// of 250 keeps it (400 ≤ 450), while a need of 150 shrinks it to 250.
constexpr unsigned int kCapacityBand = 200;
constexpr unsigned int kCapacitySpare = 100;
// inBall makes up to eleven draws (0 through 10) before settling for the centre.
constexpr int kMaxShapeDraws = 10;
// The effect editor's figure of an emitter: points along its cycle, each marked by a small cross.
constexpr int kDebugSteps = 16;
// Half the arm length of each debug cross.
constexpr float kDebugMarker = 0.05f;

// The vertex the particle shaders read: a corner of a camera-facing quad.
struct ParticleVertex {
    float centre[3];
    float corner[2];
    float axis[4];     // orientation axis, then the stretch value
    float transform[4]; // rotation in radians, size, speed, unused
    float colour[4];
};
// RenderPass locks and binds the buffer with kVertexSize as the stride, so this layout must match
// it exactly.
static_assert(sizeof(ParticleVertex) == Emitter::kVertexSize);

// Unit-square corners; RenderPass indexes each quad as the triangles (2,1,0) and (0,3,2).
constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

struct RenderNames {
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name baseTexture = Name::Create("baseTexture");
};

// Created on first use and shared from then on.
const RenderNames& Names()
{
    static const RenderNames names;
    return names;
}

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

bool InEffectEditor()
{
    return gEngine != nullptr && gEngine->IsPSEditorMode();
}

// A curve's value less half its range: the curves of signed quantities centre on the middle.
float Centred(const CurveData& curve, float t)
{
    // With a range of 2, a reading of 1.5 gives 0.5 and a reading of 0 gives -1.
    return curve.GetYFast(t) - curve.GetRange() * 0.5f;
}

// Same centring through GetY, used for curves sampled at a particle's age rather than the
// emitter's cycle time.
float CentredAtAge(const CurveData& curve, float t)
{
    return curve.GetY(t) - curve.GetRange() * 0.5f;
}

// Anchors off the world (no region) are measured as plain positions.
float Distance(const WorldVec3& a, const WorldVec3& b)
{
    // Within one region the region-local positions are subtracted; across regions the WorldVec3
    // subtraction is used.
    if (a.GetRegion() == b.GetRegion())
        return (a.GetRegionPosition() - b.GetRegionPosition()).Length();
    return (a - b).Length();
}

// Saturating conversion: NaN fails the first test and gives 0, values at or below INT_MIN give
// INT_MIN, and values at or above INT_MAX give INT_MAX, so the cast never sees an out-of-range
// value.
std::int32_t ToFrame(float value)
{
    if (!(value > static_cast<float>(INT_MIN)))
        return std::isnan(value) ? 0 : INT_MIN;
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<std::int32_t>(value);
}

} // namespace

// The timer is built and reset before Reset runs, since Reset updates it.
Emitter::Emitter(const EmitterData* data)
    : timer_(std::make_unique<GameTimer>()), random_(static_cast<std::uint32_t>(Random()))
{
    // The declaration built here is the one RenderPass sets on the device before drawing.
    const VertexElement elements[5] = {{0, 0, 2}, {0, 4, 1}, {0, 7, 3}, {0, 8, 3}, {0, 14, 3}};
    draw_.MakeDeclaration(elements, 5);
    timer_->Reset();
    Reset(data);
}

Emitter::~Emitter()
{
    light_.reset();
}

// The new timer must not be null, as it is used at once; accumulated time is dropped so the next
// Update counts only what the new timer measures.
void Emitter::SetTimer(std::unique_ptr<Timer> timer)
{
    timer_ = std::move(timer);
    timer_->Reset();
    accumulatedTime_ = 0.0f;
    timeStep_ = 0.0f;
}

// Restarts the cycle and forgets bones, but leaves live particles, stopped_ and the emission
// accumulator as they are. With null data the rotation stays identity and no resources are
// requested.
void Emitter::Reset(const EmitterData* data)
{
    complete_ = false;
    firstPosition_ = true;
    cycleTime_ = 0.0f;
    timer_->Update();
    bones_.clear();
    rotation_ = Coords::Identity();
    if (data == nullptr)
        return;
    LoadResources(*data);
    // The data's rotations are in degrees and are composed about X, then Y, then Z onto the
    // identity.
    const float toRadians = kPi / 180.0f;
    rotation_ = Coords::Rotation(Vec3(1, 0, 0), data->GetFloat(EmitterData::FLOAT_ROTATION_X) * toRadians) * rotation_;
    rotation_ = Coords::Rotation(Vec3(0, 1, 0), data->GetFloat(EmitterData::FLOAT_ROTATION_Y) * toRadians) * rotation_;
    rotation_ = Coords::Rotation(Vec3(0, 0, 1), data->GetFloat(EmitterData::FLOAT_ROTATION_Z) * toRadians) * rotation_;
}

void Emitter::StartEmitting()
{
    // Marking the first position stops the next Update from reading the jump from the old position
    // as displacement.
    firstPosition_ = true;
    stopped_ = false;
}

void Emitter::SetAnchored(bool anchored)
{
    anchored_ = anchored;
    // Anchored emitters also skip the displacement compensation in UpdateParticles.
    compensationOff_ = anchored;
}

// Keeps the newest four positions per history. While there are four or fewer, all four control
// points sit on the first position, so PickAnchor returns that point. From the fifth push on, the
// oldest entry is dropped and all four are rebased into the region of the newest entry, which
// becomes anchorRegion_.
void Emitter::PushAnchor(AnchorHistory& history, const WorldVec3& position)
{
    history.entries.push_back(position);
    if (history.entries.size() <= 4) {
        anchorRegion_ = history.entries.front().GetRegion();
        for (Vec3& control : history.control)
            control = history.entries.front().GetRegionPosition();
        return;
    }
    history.entries.erase(history.entries.begin());
    anchorRegion_ = history.entries.back().GetRegion();
    for (std::size_t i = 0; i < 4; ++i) {
        WorldVec3 entry = history.entries[i];
        entry.MakeRelative(anchorRegion_);
        history.control[i] = entry.GetRegionPosition();
    }
}

// Catmull-Rom curve through the four control points: f = 0 gives control[1] and f = 1 gives
// control[2], the middle pair of the four positions. The result is in anchorRegion_'s coordinates.
WorldVec3 Emitter::PickAnchor(const AnchorHistory& history, float f) const
{
    const Vec3* p = history.control;
    const float f2 = f * f;
    const float f3 = f2 * f;
    const Vec3 point = (p[1] * 2.0f + (p[2] - p[0]) * f + (p[0] * 2.0f - p[1] * 5.0f + p[2] * 4.0f - p[3]) * f2 +
                        (p[1] * 3.0f - p[0] - p[2] * 3.0f + p[3]) * f3) *
                       0.5f;
    return WorldVec3(anchorRegion_, point);
}

void Emitter::PreLoad(bool now)
{
    if (now)
        draw_.PreLoad();
}

// Live particles keep an emitter incomplete even after it was stopped or its cycle ended.
bool Emitter::IsComplete() const
{
    if (numActive_ > 0)
        return false;
    return complete_ || stopped_;
}

// Fraction of the rate curve's domain reached: 1.5 into a domain of 3 gives 0.5. Looping emitters
// and null data report 0.
float Emitter::GetProgress(const EmitterData* data) const
{
    if (data == nullptr || data->GetLoop())
        return 0.0f;
    return cycleTime_ / data->GetCurve(EmitterData::CURVE_RATE).GetDomain();
}

// The counter difference is divided by 1000 and scaled by 0.01, so 2,000,000 gives 20; from a
// score of 10 that moves the score to 11.
float Emitter::GetFrameScore()
{
    // A running average: the latest cost weighs a tenth.
    const float latest = static_cast<float>(static_cast<std::uint64_t>(lastUpdateNanoseconds_) / 1000u) * 0.01f;
    frameScore_ += (latest - frameScore_) * 0.1f;
    return frameScore_;
}

// Texture and shader are reassigned only when their names change, but a load is requested on every
// call, and Update calls this on each simulated frame.
void Emitter::LoadResources(const EmitterData& data)
{
    if (data.GetTextureName() != textureName_) {
        textureName_ = data.GetTextureName();
        draw_.SetTexture(textureName_);
    }
    if (data.GetShaderName() != shaderName_) {
        shaderName_ = data.GetShaderName();
        draw_.SetShader(shaderName_);
    }
    draw_.RequestLoad();
}

void Emitter::ReleaseResources()
{
    draw_.Release();
}

// ---------------------------------------------------------------------------------------------
// Simulation

void Emitter::Update(const WorldCoords& coords, ABBox& box, const EmitterData* data, const std::vector<EmitterBone>* bones)
{
    // Each update starts from a unit box at the local origin, which is what null data or an
    // emitter with no live particles reports.
    box_ = ABBox(Vec3(), Vec3(1.0f, 1.0f, 1.0f));
    const std::int64_t started = GetPerformanceCounter();
    if (data == nullptr) {
        box = box_;
        return;
    }
    visible_ = data->GetEnabled();
    nightScaledLight_ = data->GetBoolean(EmitterData::BOOL_NIGHT_SCALED_LIGHT);

    timer_->Update();
    // The timer's elapsed value, scaled by 0.001, piles up until a drawn frame consumes it, and
    // the step is capped. Three updates of 40 without a draw give 0.12 accumulated and a step of
    // 0.1.
    accumulatedTime_ += static_cast<float>(timer_->GetElapsedTime()) * 0.001f;
    timeStep_ = std::min(accumulatedTime_, kMaxTimeStep);

    const bool loop = data->GetLoop();
    // The cycle runs on every update, drawn or not, and its length is the radius curve's domain. A
    // looping cycle of 2 at 5.3 wraps to 1.3; a one-shot cycle stops at its end and is marked
    // complete.
    if (!stopped_ && (!complete_ || loop)) {
        cycleTime_ += timeStep_;
        const float cycle = data->GetCurve(EmitterData::CURVE_RADIUS).GetDomain();
        if (loop) {
            cycleTime_ -= std::trunc(cycleTime_ / cycle) * cycle;
        } else if (cycleTime_ >= cycle) {
            cycleTime_ = cycle;
            complete_ = true;
        }
    }

    // RenderPass sets drawn_, so everything below happens once per drawn frame; an emitter that is
    // not drawn keeps its particles frozen and emits nothing.
    if (drawn_) {
        drawn_ = false;
        velocityAligned_ = data->GetBoolean(EmitterData::BOOL_VELOCITY_ALIGNED);
        // A paused emitter zeroes its time, so particles neither age nor move apart from
        // compensation and nothing accumulates for emission; resources and the light still update.
        if (paused_) {
            accumulatedTime_ = 0.0f;
            timeStep_ = 0.0f;
        }
        AllocateParticles(*data);
        LoadResources(*data);
        coords_ = coords;
        if (InEffectEditor() && data->GetDebugLines())
            DrawDebugLines(*data);
        position_ = coords.GetOrigin();
        if (firstPosition_) {
            previousPosition_ = position_;
            firstPosition_ = false;
        }
        offset_ = Vec3(Centred(data->GetCurve(EmitterData::CURVE_OFFSET_X), cycleTime_),
                       Centred(data->GetCurve(EmitterData::CURVE_OFFSET_Y), cycleTime_),
                       Centred(data->GetCurve(EmitterData::CURVE_OFFSET_Z), cycleTime_));
        // Displacement is measured in the current region after the previous position is rebased
        // into it; without a region the last displacement is kept.
        if (position_.GetRegion() != nullptr) {
            WorldVec3 previous = previousPosition_;
            previous.MakeRelative(position_.GetRegion());
            displacement_ = position_.GetRegionPosition() - previous.GetRegionPosition();
        }
        previousPosition_ = position_;
        UpdateLight(*data);
        if (bones != nullptr)
            UpdateBones(*bones);
        Emit(*data);
        if (numActive_ > 0)
            UpdateParticles(*data);
        // Cleared only here, after the particles have used it, so time gathered on undrawn updates
        // lands on the next drawn one.
        accumulatedTime_ = 0.0f;
    }

    if (light_ != nullptr) {
        // A light widens the box to at least its radius, and at least 1, on every axis, keeping
        // the centre.
        const float reach = std::max(light_->GetRadius(), 1.0f);
        box_.extents = Vec3(std::max(box_.extents.x, reach), std::max(box_.extents.y, reach), std::max(box_.extents.z, reach));
    }
    box = box_;
    // The raw counter difference feeds GetFrameScore.
    lastUpdateNanoseconds_ = GetPerformanceCounter() - started;
}

void Emitter::AllocateParticles(const EmitterData& data)
{
    // Room for a quarter more particles than the peak rate sustains over one lifetime. A peak of
    // 40 with a lifetime of 2 gives 100, and need becomes max(10, numActive_, 100).
    const float wanted = data.GetCurve(EmitterData::CURVE_RATE).GetMaxY() * data.GetFloat(EmitterData::FLOAT_LIFETIME) * 1.25f;
    float need = static_cast<float>(std::max(kMinParticles, numActive_));
    // A NaN need goes on to the cap.
    if (std::isnan(wanted) || wanted > need)
        need = wanted;
    unsigned int needed = 0;
    // The negated test also catches NaN. Over the cap, the warning shows the request clamped to
    // the unsigned range, live particles are cut to the cap, and the cap becomes the need.
    if (!(need <= static_cast<float>(kMaxParticles))) {
        const unsigned int requested = need < 4294967040.0f ? static_cast<unsigned int>(need) : UINT_MAX;
        LogMessage(LOG_WARNING, "Emitter has requested %u particles which is more than the maximum of %u.", requested,
                   kMaxParticles);
        numActive_ = std::min(numActive_, kMaxParticles);
        needed = kMaxParticles;
    } else {
        needed = static_cast<unsigned int>(need);
    }
    if (capacity_ >= needed && capacity_ <= needed + kCapacityBand)
        return;
    // resize keeps the front elements, and the need is never below numActive_ (or numActive_ was
    // cut to the cap), so live particles survive and numActive_ stays within capacity_.
    capacity_ = needed + kCapacitySpare;
    particles_.resize(capacity_);
}

void Emitter::UpdateLight(const EmitterData& data)
{
    const bool wanted = data.GetBoolean(EmitterData::BOOL_LIGHT);
    // The light is created on first request and then kept; when the data turns it off it is only
    // disabled, and its position still follows the emitter.
    if (light_ == nullptr && wanted)
        light_ = std::make_unique<EmitterLight>();
    if (light_ == nullptr)
        return;
    light_->SetPosition(WorldVec3(GetRegion(), coords_.GetOrigin().GetRegionPosition() + rotation_.TransformVector(offset_)));
    if (!wanted) {
        light_->Disable();
        return;
    }
    light_->Enable();
    light_->SetShadowCasting(data.GetBoolean(EmitterData::BOOL_LIGHT_SHADOWS));
    // Fades in at half per unit of step, so from zero it reaches full after 2. A step of 0.1 adds
    // 0.05. This method never lowers it.
    lightFade_ = std::min(lightFade_ + timeStep_ * 0.5f, 1.0f);
    light_->SetColor(Color(data.GetCurve(EmitterData::CURVE_LIGHT_RED).GetYFast(cycleTime_) * lightFade_,
                           data.GetCurve(EmitterData::CURVE_LIGHT_GREEN).GetYFast(cycleTime_) * lightFade_,
                           data.GetCurve(EmitterData::CURVE_LIGHT_BLUE).GetYFast(cycleTime_) * lightFade_, 1.0f));
    light_->SetRadius(data.GetCurve(EmitterData::CURVE_LIGHT_RADIUS).GetYFast(cycleTime_));
}

// The first set of bones is copied whole. Later, known bones take only the new geometry and keep
// their accumulator and other state; bones past the old count are copied whole, and surplus old
// ones are cut.
void Emitter::UpdateBones(const std::vector<EmitterBone>& bones)
{
    if (bones_.empty()) {
        bones_ = bones;
        return;
    }
    const std::size_t kept = std::min(bones_.size(), bones.size());
    bones_.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        if (i >= kept) {
            bones_[i] = bones[i];
            continue;
        }
        bones_[i].end = bones[i].end;
        bones_[i].start = bones[i].start;
        bones_[i].length = bones[i].length;
    }
}

void Emitter::Emit(const EmitterData& data)
{
    // A stopped emitter, or a one-shot one past its cycle, returns before emitting and before its
    // rotation is spun.
    if (stopped_ || (complete_ && !data.GetLoop()))
        return;
    const bool editor = InEffectEditor();
    const float rate = data.GetCurve(EmitterData::CURVE_RATE).GetYFast(cycleTime_);
    // A rate of 20 over a step of 0.05 makes 1 particle due. Outside the effect editor, anchored
    // emitters scale this by the distance between the newest anchors, at least 0.1, so anchors 3
    // apart give 3.
    float increment = rate * timeStep_;
    if (anchored_ && !editor && !anchors_[0].entries.empty() && !anchors_[1].entries.empty()) {
        float distance = Distance(anchors_[0].entries.back(), anchors_[1].entries.back());
        if (!(distance >= 0.1f))
            distance = 0.1f;
        increment *= distance;
    }
    emissionAccumulator_ += increment;
    if (!std::isfinite(emissionAccumulator_))
        emissionAccumulator_ = 0.0f;
    // Whole particles leave the accumulator; only the fraction stays, so a long run keeps its
    // precision.
    unsigned int count = 0;
    // An accumulator of 2.7 emits 2 and keeps 0.7; the clamp keeps the cast to unsigned in range.
    if (emissionAccumulator_ >= 1.0f) {
        const float whole = std::trunc(std::min(emissionAccumulator_, 1.0e9f));
        count = static_cast<unsigned int>(whole);
        emissionAccumulator_ -= whole;
    }

    const int spinCurves[3] = {EmitterData::CURVE_SPIN_X, EmitterData::CURVE_SPIN_Y, EmitterData::CURVE_SPIN_Z};
    const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    // Each spin curve turns the emitter's rotation by its centred value times the step; angles of
    // magnitude 0.0001 or less are skipped.
    for (int i = 0; i < 3; ++i) {
        const float angle = Centred(data.GetCurve(spinCurves[i]), cycleTime_) * timeStep_;
        if (std::fabs(angle) > 0.0001f)
            rotation_ = Coords::Rotation(axes[i], angle) * rotation_;
    }

    // Bone emission gets the full count and checks for room itself.
    if (!bones_.empty()) {
        EmitAlongBones(data, count);
        emittedCount_ += count;
        return;
    }
    // Emissions beyond the array's room are dropped but still counted.
    const unsigned int room = capacity_ - numActive_;
    const unsigned int made = std::min(count, room);
    for (unsigned int i = 0; i < made; ++i) {
        // f spreads this step's emissions from its start: a count of 4 gives 0, 0.25, 0.5 and
        // 0.75. It is used both as the position along the anchor curves and as the share of this
        // step's displacement added to the frame.
        const float f = static_cast<float>(i) / static_cast<float>(count);
        if (anchored_ && !editor) {
            EmitAnchored(data, PickAnchor(anchors_[0], f), PickAnchor(anchors_[1], f));
        } else {
            const Coords frame(coords_.GetXAxis(), coords_.GetYAxis(), coords_.GetZAxis(), displacement_ * f);
            EmitStandard(data, frame);
        }
    }
    emittedCount_ += count;
}

// Each component is drawn in whole thousandths from -0.5 to 0.499, so directions come from a cube
// rather than a sphere. A zero direction, or a tiny or NaN speed, falls back to 0.001 straight up.
Vec3 Emitter::RandomDirection(float speed)
{
    Vec3 direction(static_cast<float>(random_.Next() % 1000) * 0.001f - 0.5f,
                   static_cast<float>(random_.Next() % 1000) * 0.001f - 0.5f,
                   static_cast<float>(random_.Next() % 1000) * 0.001f - 0.5f);
    Vec3 velocity;
    if (direction.LengthSquared() > 0.0f)
        velocity = direction.Unit() * speed;
    if (!(velocity.LengthSquared() >= 0.001f))
        velocity = Vec3(0.0f, 0.001f, 0.0f);
    return velocity;
}

float Emitter::RandomAlong(float length)
{
    const float millimetres = length * 1000.0f;
    // Under a millimetre there is no choice to make (and nothing to take a remainder by).
    if (!(millimetres >= 1.0f))
        return 0.0f;
    const int steps = millimetres >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(millimetres);
    // Picks a whole number of millimetres below the length: 5.5 mm gives 0 to 4 mm.
    return static_cast<float>(random_.Next() % steps) * 0.001f;
}

void Emitter::EmitStandard(const EmitterData& data, const Coords& frame)
{
    if (numActive_ >= capacity_)
        return;
    const float unit = 1.0f / static_cast<float>(RandomGenerator::MAX_VALUE);
    // Spread is in degrees. An elevation of 1.57 points up the y axis, and a spread tilts it by up
    // to half the spread either way. The azimuth covers a full turn less half the spread, so with
    // no spread every direction is nearly straight up.
    const float spread = data.GetCurve(EmitterData::CURVE_SPREAD).GetYFast(cycleTime_) * kPi / 180.0f;
    float elevation = 1.57f;
    if (spread != 0.0f)
        elevation += static_cast<float>(random_.Next()) * unit * spread - spread * 0.5f;
    const float azimuth = static_cast<float>(random_.Next()) * unit * 2.0f * kPi - spread * 0.5f;
    Vec3 direction(std::cos(azimuth) * std::cos(elevation), std::sin(elevation), std::sin(azimuth) * std::cos(elevation));
    // Flat spread drops the vertical part, and Unit rescales what is left to full speed.
    if (data.GetBoolean(EmitterData::BOOL_FLAT_SPREAD))
        direction.y = 0.0f;
    Vec3 velocity;
    if (direction.LengthSquared() > 0.0f)
        velocity = direction.Unit() * data.GetCurve(EmitterData::CURVE_SPEED).GetYFast(cycleTime_);

    Vec3 start = offset_;
    // Floored so the shapes below never collapse to a point.
    const float radius = std::max(data.GetCurve(EmitterData::CURVE_RADIUS).GetYFast(cycleTime_), 0.01f);
    const auto symmetric = [&] { return (static_cast<float>(random_.Next()) * unit * 2.0f - 1.0f) * radius; };
    // Rejection sampling: points drawn from the cube two radii wide are kept only inside the ball,
    // or the disc when flat.
    const auto inBall = [&](bool flat) {
        for (int draw = 0; draw <= kMaxShapeDraws; ++draw) {
            const Vec3 point(symmetric(), flat ? 0.0f : symmetric(), symmetric());
            if (point.Length() <= radius)
                return point;
        }
        return Vec3();
    };
    // EmitStandard is reached with anchored_ set only inside the effect editor. There the emitter
    // uses no shape and drops the offset's z.
    if (anchored_) {
        start.z = 0.0f;
    } else {
        switch (data.GetInteger(EmitterData::INT_SHAPE)) {
        case EmitterData::SHAPE_SPHERE:
            start += inBall(false);
            break;
        case EmitterData::SHAPE_DISC:
            start += inBall(true);
            break;
        case EmitterData::SHAPE_RING: {
            // Dividing by one past the maximum keeps the angle below a full turn; the point lies
            // on a circle of the radius in the xz plane.
            const float angle = static_cast<float>(random_.Next()) / (static_cast<float>(RandomGenerator::MAX_VALUE) + 1.0f) * 2.0f * kPi;
            start += Vec3(std::cos(angle) * radius, 0.0f, std::sin(angle) * radius);
            break;
        }
        case EmitterData::SHAPE_LINE:
            // Line positions run along y from the offset up to just under the radius.
            start.y += static_cast<float>(random_.Next()) / (static_cast<float>(RandomGenerator::MAX_VALUE) + 1.0f) * radius;
            break;
        // A point from inBall is pushed out to the radius; the centre fallback adds nothing.
        case EmitterData::SHAPE_SPHERE_SURFACE: {
            const Vec3 point = inBall(false);
            if (point.LengthSquared() > 0.0f)
                start += point.Unit() * radius;
            break;
        }
        default:
            break;
        }
    }

    // Velocity and start are turned by the emitter's rotation and then into the frame, whose
    // origin is this emission's share of the displacement. A velocity that ends up exactly zero
    // gets a tiny diagonal one.
    velocity = frame.TransformVector(rotation_.TransformVector(velocity));
    if (velocity == Vec3())
        velocity = Vec3(0.001f, 0.001f, 0.001f);
    const Vec3 position = frame.TransformPoint(rotation_.TransformVector(start));
    // The rotated offset is the target for towards-centre particles.
    const Vec3 centre = frame.TransformPoint(rotation_.TransformVector(offset_));
    InitializeParticle(data, particles_[numActive_++], position, velocity, centre, data.GetFloat(EmitterData::FLOAT_LIFETIME));
}

void Emitter::EmitAnchored(const EmitterData& data, WorldVec3 a, WorldVec3 b)
{
    // Both ends are rebased into the emitter's region. Equal ends are moved 0.01 apart along x, so
    // the division by distance below is never by zero.
    a.MakeRelative(GetRegion());
    b.MakeRelative(GetRegion());
    Vec3 from = a.GetRegionPosition();
    Vec3 to = b.GetRegionPosition();
    if (from == to)
        to.x += 0.01f;
    if (numActive_ >= capacity_)
        return;
    const Vec3 along = to - from;
    const float distance = along.Length();
    // A point at a random millimetre step along the segment.
    const Vec3 position = from + along * (RandomAlong(distance) / distance);
    const Vec3 velocity = RandomDirection(data.GetCurve(EmitterData::CURVE_SPEED).GetYFast(cycleTime_));
    InitializeParticle(data, particles_[numActive_++], position, velocity, offset_, data.GetFloat(EmitterData::FLOAT_LIFETIME));
}

void Emitter::EmitAlongBones(const EmitterData& data, unsigned int count)
{
    // Once bones emit, compensation stays off until SetAnchored sets it again.
    compensationOff_ = true;
    const float speed = data.GetCurve(EmitterData::CURVE_SPEED).GetYFast(cycleTime_);
    for (EmitterBone& bone : bones_) {
        // Longer bones emit more: a count of 2 on a bone of length 1.5 adds 3 to that bone's own
        // accumulator. A non-finite accumulator is reset, and below 1 nothing is due yet.
        bone.accumulator += static_cast<float>(count) * bone.length;
        if (!std::isfinite(bone.accumulator) || bone.accumulator < 1.0f) {
            if (!std::isfinite(bone.accumulator))
                bone.accumulator = 0.0f;
            continue;
        }
        const unsigned int due = static_cast<unsigned int>(std::trunc(std::min(bone.accumulator, 1.0e9f)));
        // Invalid bones drain what is due and count it as emitted without making particles.
        if (!bone.valid) {
            bone.emittedCount += static_cast<int>(due);
            bone.accumulator -= static_cast<float>(due);
            continue;
        }
        const Vec3 along = bone.end - bone.start;
        const Vec3 direction = along.LengthSquared() > 0.0f ? along.Unit() : Vec3();
        // What finds no room stays due for a later frame.
        for (unsigned int i = 0; i < due && numActive_ < capacity_; ++i) {
            // Positions lie along the bone at millimetre steps from its start; a zero-length bone
            // places them all at its start.
            const Vec3 position = bone.start + direction * RandomAlong(bone.length);
            InitializeParticle(data, particles_[numActive_++], position, RandomDirection(speed), offset_,
                               data.GetFloat(EmitterData::FLOAT_LIFETIME));
            ++bone.emittedCount;
            bone.accumulator -= 1.0f;
        }
    }
}

void Emitter::InitializeParticle(const EmitterData& data, Particle& particle, const Vec3& position, const Vec3& velocity,
                                 const Vec3& centre, float lifetime)
{
    // Starts from a default particle, so nothing carries over from the slot's previous occupant.
    particle = Particle();
    particle.position = position;
    particle.velocity = velocity;
    particle.lifetime = lifetime;
    // Towards-centre particles keep their speed but aim at the centre and die on arrival: 2 away
    // at speed 4 gives at most 0.5. At zero speed the division gives infinity and the full
    // lifetime stays. A particle already at the centre gets no velocity and no lifetime and is
    // removed on the next update.
    if (data.GetBoolean(EmitterData::BOOL_TOWARDS_CENTER)) {
        const float speed = velocity.Length();
        const Vec3 towards = centre - position;
        const float distance = towards.Length();
        if (distance > 0.0f) {
            particle.velocity = towards / distance * speed;
            particle.lifetime = std::min(lifetime, distance / speed);
        } else {
            particle.velocity = Vec3();
            particle.lifetime = 0.0f;
        }
    }
    if (data.GetBoolean(EmitterData::BOOL_RANDOM_ROTATION))
        particle.rotation = static_cast<float>(random_.Next() % 360);
}

int Emitter::FrameCount() const
{
    const GraphicsTexture* texture = draw_.GetLoadedTexture();
    // Zero until the texture has loaded.
    return texture != nullptr ? texture->GetNumFrames() : 0;
}

void Emitter::UpdateParticles(const EmitterData& data)
{
    // Particles age and move by the whole accumulated time, while gravity uses the capped step.
    const float dt = accumulatedTime_;
    const bool towards = data.GetBoolean(EmitterData::BOOL_TOWARDS_CENTER);
    // Unless particles move with the emitter or compensation is off, each one is shifted back by
    // the emitter's displacement this step.
    const Vec3 compensation =
        data.GetBoolean(EmitterData::BOOL_MOVE_WITH_EMITTER) || compensationOff_ ? Vec3() : -displacement_;
    const CurveData& alpha = data.GetCurve(EmitterData::CURVE_ALPHA);
    const CurveData& red = data.GetCurve(EmitterData::CURVE_RED);
    const CurveData& green = data.GetCurve(EmitterData::CURVE_GREEN);
    const CurveData& blue = data.GetCurve(EmitterData::CURVE_BLUE);
    const CurveData& spin = data.GetCurve(EmitterData::CURVE_ROTATION_SPEED);
    const CurveData& size = data.GetCurve(EmitterData::CURVE_SIZE);
    const CurveData& gravity = data.GetCurve(EmitterData::CURVE_GRAVITY);
    const CurveData& stretch = data.GetCurve(EmitterData::CURVE_STRETCH);
    const CurveData& drag = data.GetCurve(EmitterData::CURVE_DRAG);
    const float framesPerSecond = static_cast<float>(data.GetInteger(EmitterData::INT_FRAMES_PER_SECOND));
    const int frames = FrameCount();

    Vec3 low = particles_[0].position;
    Vec3 high = low;
    // A dead particle is overwritten by the last live one and the index does not advance, so the
    // moved particle is handled in this same pass; particle order is not kept.
    for (unsigned int i = 0; i < numActive_;) {
        Particle& particle = particles_[i];
        particle.age += dt;
        if (particle.age >= particle.lifetime) {
            particle = particles_[numActive_ - 1];
            --numActive_;
            continue;
        }
        const float t = particle.age;
        particle.size = size.GetY(t);
        particle.stretch = stretch.GetY(t);
        particle.position += particle.velocity * dt + compensation;
        particle.rotation += CentredAtAge(spin, t) * dt;
        // Towards-centre particles keep their aimed velocity, free of gravity and drag; drag
        // scales the velocity by one minus its value once per update.
        if (!towards) {
            particle.velocity.y -= CentredAtAge(gravity, t) * timeStep_;
            particle.velocity *= 1.0f - drag.GetY(t);
        }
        particle.red = red.GetY(t);
        particle.green = green.GetY(t);
        particle.blue = blue.GetY(t);
        particle.alpha = alpha.GetY(t);
        // With a frame rate, the texture frames loop: 10 per second at age 0.35 over 4 frames
        // gives frame 3. Without one they run once over the lifetime: age 0.5 of a lifetime of 2
        // over 8 frames gives frame 2.
        if (framesPerSecond != 0.0f)
            particle.frame = frames > 0 ? ToFrame(framesPerSecond * t) % frames : 0;
        else
            particle.frame = ToFrame(t / particle.lifetime * static_cast<float>(frames));
        low = Vec3(std::min(low.x, particle.position.x), std::min(low.y, particle.position.y), std::min(low.z, particle.position.z));
        high = Vec3(std::max(high.x, particle.position.x), std::max(high.y, particle.position.y), std::max(high.z, particle.position.z));
        ++i;
    }
    // The bounds start from particle 0 as it was before this pass. They are widened by the largest
    // size on the size curve and stored as centre and half extents.
    const float margin = size.GetMaxY();
    low -= Vec3(margin, margin, margin);
    high += Vec3(margin, margin, margin);
    box_ = ABBox((low + high) * 0.5f, (high - low) * 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Emitter::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    // Both the light and the particles are skipped when the renderer is not drawing effects.
    if (!renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_EFFECTS))
        return;
    const bool editor = InEffectEditor();
    if (light_ != nullptr) {
        float intensity = lightMultiplier_;
        const AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
        // Outside every editor, a night-scaled light is multiplied by the ambiance's night factor.
        if (!editor && !gEngine->IsEditorMode() && nightScaledLight_ && ambiance != nullptr)
            intensity *= ambiance->GetNightLightScale();
        light_->SetIntensity(intensity);
        light_->AddToScene(renderer, frustum);
    }
    // Until its texture and shader have loaded the emitter has nothing to draw with.
    if (!visible_ || draw_.GetLoadedTexture() == nullptr || draw_.GetLoadedShader() == nullptr)
        return;
    // In the effect editor the emitter goes into editorRegion_, elsewhere into its parent's
    // region. With neither it is not added, RenderPass does not run, and Update never simulates.
    Region* region = editor ? editorRegion_ : (parent_ != nullptr ? parent_->GetRegion() : nullptr);
    if (region != nullptr)
        renderer.AddRenderable(this, region);
}

// One pass when the shader has a style of this name, otherwise none.
int Emitter::GetNumRenderPasses(const Name& style, RenderGenerationId)
{
    const GraphicsShader2* shader = draw_.GetLoadedShader();
    return shader != nullptr && shader->FindStyleByName(style) != GraphicsShader2::kNoStyle ? 1 : 0;
}

int Emitter::GetRenderPassSortOrder(int, const Name& style, RenderGenerationId)
{
    const GraphicsShader2* shader = draw_.GetLoadedShader();
    if (shader == nullptr)
        return 0;
    const unsigned int index = shader->FindStyleByName(style);
    return index == GraphicsShader2::kNoStyle ? 0 : shader->GetSortOrder(index);
}

void Emitter::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer)
{
    // A texture still loading is no texture yet.
    const GraphicsTexture* texture = draw_.GetLoadedTexture();
    if (texture == nullptr)
        return;
    // Set as soon as a texture exists, even with no particles, so the next Update simulates and
    // can emit the first ones.
    drawn_ = true;
    if (numActive_ == 0)
        return;

    const int textureFrames = std::max(1, texture->GetNumFrames());
    // One index list per texture frame, rebuilt only when the frame count changes, each reserved
    // to the current capacity. If allocation fails, the lists are emptied, the error is logged and
    // nothing is drawn this frame.
    if (faceGroup_.size() != static_cast<std::size_t>(textureFrames)) {
        try {
            faceGroup_.assign(static_cast<std::size_t>(textureFrames), {});
            for (std::vector<std::uint32_t>& group : faceGroup_)
                group.reserve(capacity_);
        } catch (const std::bad_alloc&) {
            faceGroup_.clear();
            if (parent_ != nullptr)
                LogMessage(LOG_ERROR, "Failed to allocate face group of %u particles in effect '%s'.", capacity_,
                           parent_->GetObjectName());
            else
                LogMessage(LOG_ERROR, "Failed to allocate face group of %u particles.", capacity_);
            return;
        }
    }
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    RenderDevice* device = canvas.GetRenderDevice();
    GraphicsShader2* shader = draw_.GetLoadedShader();
    if (vertexBuffer == nullptr || indexBuffer == nullptr || device == nullptr || shader == nullptr)
        return;
    for (std::vector<std::uint32_t>& group : faceGroup_)
        group.clear();

    // Particles that follow the emitter are stored relative to it; the others in region space.
    const Vec3 origin = ParticlesFollowEmitter() ? coords_.GetOrigin().GetRegionPosition() : Vec3();
    // Four vertices per live particle, the quad of particle i starting at 4 × i.
    auto* vertices = static_cast<ParticleVertex*>(vertexBuffer->Lock(4 * numActive_ * kVertexSize));
    if (vertices == nullptr)
        return;
    const float toRadians = kPi / 180.0f;
    for (unsigned int i = 0; i < numActive_; ++i) {
        const Particle& particle = particles_[i];
        int frame = particle.frame;
        // Out-of-range frames, such as a negative ToFrame result or a frame from an earlier frame
        // count, are logged and drawn as frame 0.
        if (frame < 0 || frame >= textureFrames) {
            LogMessage(LOG_ERROR, "Particle using invalid frame %u of %u frames.", static_cast<unsigned int>(frame),
                       static_cast<unsigned int>(textureFrames));
            frame = 0;
        }
        faceGroup_[static_cast<std::size_t>(frame)].push_back(i);
        // A particle whose remaining life lies within the time not yet simulated keeps the
        // value-initialised zero colour.
        const bool dying = particle.age + accumulatedTime_ >= particle.lifetime;
        ParticleVertex vertex{};
        const Vec3 centre = origin + particle.position;
        vertex.centre[0] = centre.x;
        vertex.centre[1] = centre.y;
        vertex.centre[2] = centre.z;
        // Velocity-aligned quads take the velocity as axis and no rotation; the others use up and
        // their own rotation, converted from degrees.
        const Vec3 axis = velocityAligned_ ? particle.velocity : Vec3(0.0f, 1.0f, 0.0f);
        vertex.axis[0] = axis.x;
        vertex.axis[1] = axis.y;
        vertex.axis[2] = axis.z;
        vertex.axis[3] = particle.stretch;
        vertex.transform[0] = velocityAligned_ ? 0.0f : particle.rotation * toRadians;
        vertex.transform[1] = particle.size;
        // Speed is passed only when the particle is stretched beyond 0.01.
        vertex.transform[2] = particle.stretch > 0.01f ? particle.velocity.Length() : 0.0f;
        vertex.transform[3] = 0.0f;
        if (!dying) {
            vertex.colour[0] = particle.red;
            vertex.colour[1] = particle.green;
            vertex.colour[2] = particle.blue;
            vertex.colour[3] = particle.alpha;
        }
        // The four corners share every other field.
        for (int corner = 0; corner < 4; ++corner) {
            vertex.corner[0] = kCorners[corner][0];
            vertex.corner[1] = kCorners[corner][1];
            std::memcpy(&vertices[4 * i + static_cast<unsigned int>(corner)], &vertex, sizeof(vertex));
        }
    }
    vertexBuffer->Unlock();
    std::size_t grouped = 0;
    for (const std::vector<std::uint32_t>& group : faceGroup_)
        grouped += group.size();
    if (grouped != numActive_)
        return;

    const RenderNames& names = Names();
    device->SetVertexDeclaration(draw_.GetDeclaration());
    vertexBuffer->Bind(0, kVertexSize);
    shader->Begin();
    // Maps this pass's region space to the screen through the renderer's world-to-screen matrix.
    shader->SetFloat4x4(names.objectToScreen, 0, renderer.GetWorldToScreenMatrix() * Mat4::FromCoords(pass.regionToScene));
    // The back end draws a dynamic batch from its first index, so each frame's group is
    // written and drawn in turn.
    for (std::size_t frame = 0; frame < faceGroup_.size(); ++frame) {
        const std::vector<std::uint32_t>& group = faceGroup_[frame];
        if (group.empty())
            continue;
        std::uint32_t* indices = indexBuffer->Lock(static_cast<unsigned int>(6 * group.size()));
        if (indices == nullptr)
            break;
        for (const std::uint32_t particle : group) {
            const std::uint32_t v = 4 * particle;
            // Two triangles per quad from its four vertices: (2,1,0) and (0,3,2).
            const std::uint32_t quad[6] = {v + 2, v + 1, v, v, v + 3, v + 2};
            std::memcpy(indices, quad, sizeof(quad));
            indices += 6;
        }
        indexBuffer->Unlock();
        indexBuffer->Bind();
        shader->SetTexture(names.baseTexture, 0, texture->GetTexture(static_cast<int>(frame)));
        shader->Render("Emitter");
        // The vertex range covers every particle, while the primitive count is two triangles for
        // each particle in this frame's group.
        indexBuffer->Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, 4 * numActive_, static_cast<unsigned int>(2 * group.size()));
    }
    shader->End();
}

void Emitter::DrawDebugLines(const EmitterData& data) const
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    GraphicsEngine* graphics = Graphics();
    // Drawn in the emitter's region, or in the editor region when it has none; without debug
    // drawing, graphics or a region, nothing is drawn.
    Region* region = coords_.GetRegion() != nullptr ? coords_.GetRegion() : editorRegion_;
    if (debug == nullptr || graphics == nullptr || region == nullptr)
        return;
    GraphicsShader2* shader = graphics->GetBasicShader();
    const Coords frame = coords_.GetRegionCoords();
    const CurveData& radius = data.GetCurve(EmitterData::CURVE_RADIUS);
    const Color path(1.0f, 1.0f, 0.0f, 1.0f);
    const Color marker(1.0f, 1.0f, 1.0f, 1.0f);
    const Color reach(0.0f, 1.0f, 1.0f, 1.0f);
    // Where the emitter's offset curves put it over its cycle, and how far its radius reaches
    // there (along its x axis).
    Vec3 previous;
    // Seventeen points spread evenly over the radius curve's domain, the cycle length Update uses.
    for (int step = 0; step <= kDebugSteps; ++step) {
        const float t = radius.GetDomain() * static_cast<float>(step) / static_cast<float>(kDebugSteps);
        const Vec3 offset(Centred(data.GetCurve(EmitterData::CURVE_OFFSET_X), t),
                          Centred(data.GetCurve(EmitterData::CURVE_OFFSET_Y), t),
                          Centred(data.GetCurve(EmitterData::CURVE_OFFSET_Z), t));
        const Vec3 point = frame.TransformPoint(rotation_.TransformVector(offset));
        if (step > 0)
            debug->RenderLine(region, previous, point, path, shader);
        for (const Vec3& axis : {Vec3(kDebugMarker, 0, 0), Vec3(0, kDebugMarker, 0), Vec3(0, 0, kDebugMarker)})
            debug->RenderLine(region, point - axis, point + axis, marker, shader);
        // The cyan line runs along the frame's x axis for the radius at that time.
        debug->RenderLine(region, point, point + frame.xAxis.Unit() * radius.GetYFast(t), reach, shader);
        previous = point;
    }
}

void Emitter::LogInfo()
{
    // The region is printed by name and by the first word of its id, and each position with its
    // region pointer.
    Region* region = GetRegion();
    const Vec3 position = position_.GetRegionPosition();
    const Vec3 previous = previousPosition_.GetRegionPosition();
    const Vec3 origin = coords_.GetOrigin().GetRegionPosition();
    LogMessage(LOG_INFO, "Emitter:");
    LogMessage(LOG_INFO, "   parent: %p", static_cast<void*>(parent_));
    LogMessage(LOG_INFO, "   light: %p", static_cast<void*>(light_.get()));
    LogMessage(LOG_INFO, "   numParticles: %u", numActive_);
    if (region != nullptr)
        LogMessage(LOG_INFO, "   region: %s(%u)", region->GetName().c_str(), region->GetId().GetWord(0));
    else
        LogMessage(LOG_INFO, "   region: NULL");
    LogMessage(LOG_INFO, "   location: [%p](%f, %f, %f)", static_cast<void*>(position_.GetRegion()), position.x, position.y, position.z);
    LogMessage(LOG_INFO, "   old location: [%p](%f, %f, %f)", static_cast<void*>(previousPosition_.GetRegion()), previous.x,
               previous.y, previous.z);
    LogMessage(LOG_INFO, "   coords position: (%f, %f, %f)", origin.x, origin.y, origin.z);
    LogMessage(LOG_INFO, "   offset: (%f, %f, %f)", offset_.x, offset_.y, offset_.z);
    LogMessage(LOG_INFO, "   bounds origin: (%f, %f, %f)", box_.center.x, box_.center.y, box_.center.z);
    LogMessage(LOG_INFO, "   bounds extents: (%f, %f, %f)", box_.extents.x, box_.extents.y, box_.extents.z);
}

} // namespace GAME
