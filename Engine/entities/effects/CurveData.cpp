/*
 * Implements the curve's edits and evaluation. The setters rescale the stored points and rebuild
 * the segment list, so edits made through GetPointList must be followed by UpdateSegmentList
 * before GetY or GetYFast see them. GetY wraps or clamps the time, tries the segment it found last
 * and otherwise scans for the first segment ending at or after the time. The binary form is
 * domain, range, a point count and the points, and reading rebuilds the segments.
 */
#include "entities/effects/CurveData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// NaN fails both tests. Zero and negative values are refused, so the inverses taken of domain and
// range never divide by zero or flip the curve.
bool IsUsableScale(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

CurveData::CurveData()
{
    points_ = {Vec2(0.0f, 0.0f), Vec2(10.0f, 1.0f)};
    UpdateSegmentList();
}

void CurveData::SetHalfGraph(bool on)
{
    halfGraph_ = on;
    // Uses the range as it is at this call; a later SetRange does not update the rest value. With
    // range 4, the rest value becomes 2.
    restValue_ = on ? range_ * 0.5f : kRestValue;
}

void CurveData::SetDomain(float domain)
{
    if (!IsUsableScale(domain))
        return;
    // The old inverse is kept before it is overwritten so each x keeps its share of the domain:
    // going from domain 10 to 20, a point at x 5 becomes 5 * 0.1 * 20 = 10.
    const float inverseOld = inverseDomain_;
    domain_ = domain;
    inverseDomain_ = 1.0f / domain;
    if (!points_.empty()) {
        // The last point is left out of the scaling and set to the domain exactly, so rounding
        // cannot leave it short of or past the end.
        for (std::size_t i = 0; i + 1 < points_.size(); ++i)
            points_[i].x = points_[i].x * inverseOld * domain;
        points_.back().x = domain;
    }
    UpdateSegmentList();
}

void CurveData::SetRange(float range)
{
    if (!IsUsableScale(range))
        return;
    // Each y keeps its share of the range: going from range 1 to 2, a y of 0.5 becomes 1.
    const float inverseOld = 1.0f / range_;
    range_ = range;
    for (Vec2& point : points_)
        point.y = inverseOld * point.y * range;
    UpdateSegmentList();
}

void CurveData::SetFirstLastY(float first, float last)
{
    if (points_.size() < 2)
        return;
    points_.front().y = first;
    points_.back().y = last;
    UpdateSegmentList();
}

void CurveData::UpdateSegmentList()
{
    // With fewer than two points, segments_ keeps its old entries, but a count of 0 makes both
    // evaluators ignore them.
    if (points_.size() < 2) {
        numSegments_ = 0;
        return;
    }
    numSegments_ = static_cast<std::uint32_t>(points_.size() - 1);
    segments_.resize(numSegments_);
    for (std::size_t i = 0; i < numSegments_; ++i) {
        const Vec2& a = points_[i];
        const Vec2& b = points_[i + 1];
        float slope = (b.y - a.y) / (b.x - a.x);
        // Two points at one time (only stored files have them) make a step, not a NaN.
        if (!std::isfinite(slope))
            slope = 0.0f;
        segments_[i] = CurveSegment{a.x, b.x, slope, a.y};
    }
    // The cached index can outlive a shrink of the list; resetting it keeps
    // segments_[cachedSegment_] in bounds for GetY.
    if (cachedSegment_ >= numSegments_)
        cachedSegment_ = 0;
}

float CurveData::GetY(float t) const
{
    if (points_.empty())
        return restValue_;
    if (t > domain_) {
        if (!loop_)
            return restValue_;
        // Rounding, not flooring, can leave t negative, which the next step corrects. With domain
        // 10 and t 17, round(1.7) is 2, giving -3 and then 7; with t 12 it gives 2. A t equal to
        // the domain is not wrapped.
        t -= std::round(t * inverseDomain_) * domain_;
        if (t < 0.0f)
            t += domain_;
    }
    // Times at or below zero, including negative ones, give the first point's value without a
    // search.
    if (t < 0.0001f)
        return points_.front().y;
    // The hint is used only when t lies inside that segment, so a stale hint costs a scan but
    // never gives a wrong value.
    if (cachedSegment_ < numSegments_) {
        const CurveSegment& cached = segments_[cachedSegment_];
        if (cached.startX <= t && t <= cached.endX)
            return Evaluate(cached, t);
    }
    for (std::uint32_t i = 0; i < numSegments_; ++i) {
        if (segments_[i].endX >= t) {
            cachedSegment_ = i;
            return Evaluate(segments_[i], t);
        }
    }
    // Reached when t is past the last point's x but within the domain; the last point's value
    // holds.
    return points_.back().y;
}

float CurveData::GetYFast(float t) const
{
    // Without wrapping or a lower bound, a negative t is extrapolated along the first segment's
    // slope.
    for (std::uint32_t i = 0; i < numSegments_; ++i) {
        if (segments_[i].endX >= t)
            return Evaluate(segments_[i], t);
    }
    return 0.0f;
}

float CurveData::GetMaxY() const
{
    if (points_.empty())
        return 0.0f;
    float highest = points_.front().y;
    for (const Vec2& point : points_)
        highest = std::max(highest, point.y);
    return highest;
}

void CurveData::Simplify(float tolerance)
{
    bool removed = true;
    // Passes repeat until one removes nothing. After a removal i stays put, so the new triple
    // starting at i is tested again. The first and last points are never removed, because only the
    // middle point of a triple is erased.
    while (removed && points_.size() >= 3) {
        removed = false;
        std::size_t i = 0;
        while (i + 2 < points_.size() && points_.size() > 2) {
            const Vec2 a = points_[i];
            const Vec2 c = points_[i + 2];
            const Vec2 u = (c - a).Unit();
            const Vec2 v = points_[i + 1] - a;
            const Vec2 off = v - u * Dot(v, u);
            // The test uses the middle point's distance from the line through its neighbours. With
            // a (0,0), middle (1,0.05) and c (2,0), the offset is (0,0.05); at tolerance 0.1 the
            // middle point goes.
            if (std::sqrt(off.LengthSquared()) < tolerance) {
                points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(i + 1));
                removed = true;
            } else {
                ++i;
            }
        }
    }
    UpdateSegmentList();
}

void CurveData::Copy(const CurveData* other)
{
    // Assignment copies every member, including the cached segment hint, which stays a valid index
    // because it comes with its own segment list.
    if (other == nullptr || other == this)
        return;
    *this = *other;
}

void CurveData::BinaryWrite(BinaryWriter& writer) const
{
    // The record takes 12 bytes plus 8 per point.
    writer.WriteFloat(domain_);
    writer.WriteFloat(range_);
    writer.WriteUInt32(static_cast<std::uint32_t>(points_.size()));
    for (const Vec2& point : points_) {
        writer.WriteFloat(point.x);
        writer.WriteFloat(point.y);
    }
}

CurveData::ReadResult CurveData::BinaryReadChecked(BinaryReader& reader)
{
    // The points are cleared before SetDomain and SetRange, so those setters do not rescale points
    // that are about to be replaced.
    points_.clear();
    const float domain = reader.ReadFloat();
    const float range = reader.ReadFloat();
    const std::int32_t count = reader.ReadInt32();
    const auto refuse = [this](ReadResult result) {
        points_.clear();
        UpdateSegmentList();
        return result;
    };
    // Failure is checked once, after all three header values have been read.
    if (reader.HasFailed())
        return refuse(ReadResult::ENDS_EARLY);
    // A scale that is not finite is damage, not a value to keep the old one for: it would have
    // been refused when the curve was edited.
    if (!std::isfinite(domain) || !std::isfinite(range))
        return refuse(ReadResult::NOT_FINITE);
    // Zero or negative scales are refused inside the setters, so the old scale stays.
    SetDomain(domain);
    SetRange(range);
    // A count of zero or below reads as an empty curve, which GetY answers with the rest value.
    if (count < 1)
        return ReadResult::READ;
    // The 64-bit product cannot overflow for any count up to 2^31 - 1. It refuses counts that
    // claim more points than the remaining bytes hold, before resize could allocate for them.
    if (static_cast<std::uint64_t>(count) * 8u > reader.GetRemaining())
        return refuse(ReadResult::ENDS_EARLY);
    points_.resize(static_cast<std::size_t>(count));
    for (Vec2& point : points_) {
        point.x = reader.ReadFloat();
        point.y = reader.ReadFloat();
        // Every particle evaluated over a point that is not a number would be one too.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return refuse(ReadResult::NOT_FINITE);
    }
    UpdateSegmentList();
    return ReadResult::READ;
}

} // namespace GAME
