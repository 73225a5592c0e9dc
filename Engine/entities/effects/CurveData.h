#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <cstdint>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The colour the effect editor draws a curve in; the engine only stores it.
enum PSColor : std::int32_t {
    PS_COLOR_DEFAULT = 1,
};

// One piece of a curve between two neighbouring points: y = (x - startX) * slope + startY.
struct CurveSegment {
    float startX = 0.0f;
    float endX = 0.0f;
    float slope = 0.0f;
    float startY = 0.0f;
};

// A polyline of points (time, value) over [0, domain] that drives one time-varying property of
// a particle emitter, evaluated by piecewise-linear interpolation. The effect editor edits the
// points directly and calls UpdateSegmentList afterwards; the engine only evaluates.
//
// Domain and range are always positive and finite: a setter (or a stored curve) that asks for
// anything else keeps the old value, since every point is scaled by them. A stored curve whose
// scales or points are not finite does not read at all.
//
// One thread at a time: GetY keeps the last segment it found, so even evaluation is not
// shareable between threads.
class GAME_API CurveData {
public:
    static constexpr float kRestValue = 0.01f;

    CurveData();

    float GetDomain() const { return domain_; }
    float GetRange() const { return range_; }
    bool GetLoop() const { return loop_; }
    void SetLoop(bool loop) { loop_ = loop; }
    bool GetHalfGraph() const { return halfGraph_; }
    PSColor GetColor() const { return color_; }
    void SetColor(PSColor color) { color_ = color; }
    float GetRestValue() const { return restValue_; }

    std::vector<Vec2>& GetPointList() { return points_; }
    const std::vector<Vec2>& GetPointList() const { return points_; }
    const std::vector<CurveSegment>& GetSegmentList() const { return segments_; }
    unsigned int GetNumSegments() const { return numSegments_; }

    // The rest value becomes half of the range as it is now (0.01 when off).
    void SetHalfGraph(bool on);
    // Rescales the points' x to the new domain; the last point lands on it exactly.
    void SetDomain(float domain);
    // Rescales the points' y to the new range.
    void SetRange(float range);
    // Needs at least two points.
    void SetFirstLastY(float first, float last);
    void UpdateSegmentList();

    // Past the domain: the rest value, or the wrapped time when looping. Without points: the
    // rest value.
    float GetY(float t) const;
    // No wrapping, rest value or cache; 0 past the last point and without points.
    float GetYFast(float t) const;
    float GetMaxY() const;
    // Removes points closer than the tolerance to the line through their neighbours.
    void Simplify(float tolerance);
    void Copy(const CurveData* other);

    // Domain, range, count, points. Loop, half-graph, colour and rest value are not stored.
    void BinaryWrite(BinaryWriter& writer) const;
    enum class ReadResult { READ, ENDS_EARLY, NOT_FINITE };
    // The points emptied unless READ: ENDS_EARLY when the data ends or the count does not fit
    // in it, NOT_FINITE when a scale or a point is not finite. A refused scale keeps the old one.
    ReadResult BinaryReadChecked(BinaryReader& reader);
    bool BinaryRead(BinaryReader& reader) { return BinaryReadChecked(reader) == ReadResult::READ; }

private:
    static float Evaluate(const CurveSegment& segment, float t) { return (t - segment.startX) * segment.slope + segment.startY; }

    mutable std::uint32_t cachedSegment_ = 0; // a hint only: every answer is checked
    bool loop_ = false;
    bool halfGraph_ = false;
    PSColor color_ = PS_COLOR_DEFAULT;
    float restValue_ = kRestValue;
    float domain_ = 10.0f;
    float inverseDomain_ = 0.1f;
    float range_ = 1.0f;
    std::vector<Vec2> points_;
    std::uint32_t numSegments_ = 0;
    std::vector<CurveSegment> segments_;
};

} // namespace GAME
