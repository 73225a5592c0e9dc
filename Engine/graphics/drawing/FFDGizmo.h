#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Color.h"
#include "core/math/Vec3.h"

#include <vector>

namespace GAME {

class GraphicsShader2;

// A free-form deformation box: eight base points (the corners of the undeformed box, in
// ABBox::GetCorners order) and eight control points (where those corners have been dragged). A
// shader deforms what lies in the box by the differences, raised by an exponent, with an idle
// wobble whose phase moves on each time the parameters are set. Editing code moves the control
// points and shows both boxes as debug lines.
//
// Point indices run 0 to 7; a set past 7 is ignored and a get past 7 reads zero.
//
// Plain value; main thread (it reads the engine's frame time and queues debug drawing).
class GAME_API FFDGizmo {
public:
    static constexpr unsigned int kNumPoints = 8;

    FFDGizmo();

    void SetFFDExponent(float exponent) { exponent_ = exponent; }
    float GetFFDExponent() const { return exponent_; }
    // The idle wobble's amplitude.
    void SetFFDAmplitude(float amplitude) { amplitude_ = amplitude; }
    void SetFFDFrequency(float frequency) { frequency_ = frequency; }
    float GetIdlePhase() const { return phase_; }

    Vec3 GetFFDBasePoint(unsigned int index) const;
    Vec3 GetFFDControlPoint(unsigned int index) const;
    void SetFFDBasePoint(unsigned int index, const Vec3& point);
    void SetFFDControlPoint(unsigned int index, const Vec3& point);
    void OffsetFFDControlPoint(unsigned int index, const Vec3& offset);
    // Base and control points become the box's corners and the exponent 6; nothing else changes.
    void SetFFDDefault(const ABBox& box);

    // Advances the idle phase by the engine's update time and sets "ffdExponent",
    // "ffdIdleFrequency" (the phase), "ffdIdleAmplitude", and "FFDBase" and "FFDDelta" (control
    // minus base) for the eight corners.
    void SetShaderParameters(GraphicsShader2& shader);

    // The twelve edges between the first eight points as debug lines in the colour, with the
    // basic shader and no region; fewer than eight points draw nothing.
    void RenderFFDBox(const std::vector<Vec3>& points, const Color& colour) const;
    // The base box in green, then the control box in red.
    void RenderDebugFFD() const;

private:
    float exponent_ = 4.0f;
    float amplitude_ = 0.2f;
    float baseFrequency_ = 0.2f;
    float frequency_ = 0.0f;
    float phase_ = 0.0f;
    std::vector<Vec3> controlPoints_;
    std::vector<Vec3> basePoints_;
};

} // namespace GAME
