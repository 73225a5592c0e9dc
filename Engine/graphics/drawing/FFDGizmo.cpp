/*
 * Keeps eight base and eight control corners of a deformation box, passes their differences with
 * an exponent and an idle-wobble phase to a shader, and draws both boxes as debug lines. Every
 * point accessor checks the index against kNumPoints, which is what keeps reads and writes inside
 * the two vectors the constructor sizes. Each call to SetShaderParameters adds to the phase, so it
 * advances once per call, not once per frame.
 */
#include "graphics/drawing/FFDGizmo.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/shaders/GraphicsShader2.h"

namespace GAME {

namespace {

// Corner pairs: the first four loop round one face (0-1-2-3), the next four round the opposite
// face (4-5-6-7), and the last four join matching corners.
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

struct GizmoParameters {
    Name base = Name::Create("FFDBase");
    Name delta = Name::Create("FFDDelta");
    Name exponent = Name::Create("ffdExponent");
    Name amplitude = Name::Create("ffdIdleAmplitude");
    Name frequency = Name::Create("ffdIdleFrequency");
};

// The names are built on the first call only, not once per shader update.
const GizmoParameters& Parameters()
{
    static const GizmoParameters parameters;
    return parameters;
}

} // namespace

// Both vectors start as eight default points, so the bounds checks below are all that keeps
// indexing valid.
FFDGizmo::FFDGizmo() : controlPoints_(kNumPoints), basePoints_(kNumPoints) {}

Vec3 FFDGizmo::GetFFDBasePoint(unsigned int index) const
{
    return index < kNumPoints ? basePoints_[index] : Vec3();
}

Vec3 FFDGizmo::GetFFDControlPoint(unsigned int index) const
{
    return index < kNumPoints ? controlPoints_[index] : Vec3();
}

void FFDGizmo::SetFFDBasePoint(unsigned int index, const Vec3& point)
{
    if (index < kNumPoints)
        basePoints_[index] = point;
}

void FFDGizmo::SetFFDControlPoint(unsigned int index, const Vec3& point)
{
    if (index < kNumPoints)
        controlPoints_[index] = point;
}

void FFDGizmo::OffsetFFDControlPoint(unsigned int index, const Vec3& offset)
{
    if (index < kNumPoints)
        controlPoints_[index] += offset;
}

void FFDGizmo::SetFFDDefault(const ABBox& box)
{
    Vec3 corners[kNumPoints];
    box.GetCorners(corners);
    basePoints_.assign(corners, corners + kNumPoints);
    // Control points equal the base points, so every delta sent to the shader starts at zero.
    controlPoints_ = basePoints_;
    exponent_ = 6.0f;
}

void FFDGizmo::SetShaderParameters(GraphicsShader2& shader)
{
    // A ninth of a unit a second, and twenty times the frequency on top.
    const float elapsed = static_cast<float>(gEngine != nullptr ? gEngine->GetUpdateTime() : 0) * 0.000111111f;
    phase_ += elapsed;
    // With the defaults (frequency 0, base frequency 0.2) the phase gains elapsed × (1 + 20 × 0.2)
    // = 5 × elapsed per call.
    phase_ += 20.0f * (frequency_ + baseFrequency_) * elapsed;

    const GizmoParameters& names = Parameters();
    shader.SetFloat(names.exponent, 0, exponent_);
    shader.SetFloat(names.frequency, 0, phase_);
    shader.SetFloat(names.amplitude, 0, amplitude_);
    for (unsigned int i = 0; i < kNumPoints; ++i) {
        shader.SetFloat3(names.base, i, basePoints_[i]);
        // The delta is sent, not the control point, so an undragged corner contributes nothing.
        shader.SetFloat3(names.delta, i, controlPoints_[i] - basePoints_[i]);
    }
}

void FFDGizmo::RenderFFDBox(const std::vector<Vec3>& points, const Color& colour) const
{
    // The edges index up to 7, so a shorter vector would be read past its end.
    if (points.size() < kNumPoints)
        return;
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    GraphicsShader2* shader = graphics != nullptr ? graphics->GetBasicShader() : nullptr;
    DebugRenderManager* debug = DebugRenderManager::Get();
    // With a null region the lines are placed in the camera's region.
    for (const auto& edge : kEdges)
        debug->RenderLine(nullptr, points[edge[0]], points[edge[1]], colour, shader);
}

void FFDGizmo::RenderDebugFFD() const
{
    RenderFFDBox(basePoints_, Color(0.0f, 1.0f, 0.0f, 1.0f));
    RenderFFDBox(controlPoints_, Color(1.0f, 0.0f, 0.0f, 1.0f));
}

} // namespace GAME
