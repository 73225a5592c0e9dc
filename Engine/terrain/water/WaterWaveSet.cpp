/*
 * Keeps a shore wave set as a chain of control points with one WaterWaveSegment between each
 * neighbouring pair, filed in the water's space. Adding, removing, loading and height changes
 * create, rebuild or drop segments and tell the space; each shown path that drops segments takes
 * them out of the space first. Each segment is built from its two end points, the set's height and
 * the shared wave parameters, drawing random numbers from the water's generator when there is a
 * water. Load and Save carry a fixed 56-byte parameter record ahead of the control points.
 */
#include "terrain/water/WaterWaveSet.h"

#include "core/math/MathUtil.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/water/Water.h"

namespace GAME {

namespace {

// The wave parameters' record: speed, travel, flags and spacing, then zeros.
constexpr unsigned int kParamsRecordBytes = 56;
// Speed, travel, flags and spacing take four bytes each, so 40 bytes of the record are zero
// padding.
constexpr unsigned int kParamsValueBytes = 16;

} // namespace

WaterWaveSet::WaterWaveSet(unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water)
    : WaterCurve(CURVE_WAVE_SET, index, space, device, water)
{
}

WaterWaveSet::~WaterWaveSet()
{
    DestroySegments();
}

RandomGenerator& WaterWaveSet::Random()
{
    // A wave set made without a water falls back to its own generator, so its segments still get
    // random numbers.
    return GetWater() != nullptr ? GetWater()->GetRandom() : ownRandom_;
}

void WaterWaveSet::DestroySegments()
{
    // Out of the space first, so the space keeps no pointer to a segment that the clear below
    // frees.
    for (const std::unique_ptr<WaterWaveSegment>& segment : segments_)
        GetSpace().RemoveObject(segment.get());
    segments_.clear();
}

void WaterWaveSet::Initialize(float height, const ControlPoint& first)
{
    DestroySegments();
    GetControlPoints().clear();
    SetHeight(height);
    // With a single point no segment is made; the next AddControlPoint makes the first one.
    AddControlPoint(first);
}

void WaterWaveSet::BuildSegment(unsigned int i)
{
    const std::vector<ControlPoint>& points = GetControlPoints();
    // Segment i needs point i + 1, so this is only called once that point exists.
    segments_[i]->BuildGeometry(points[i], points[i + 1], GetHeight(), Random());
}

void WaterWaveSet::AddControlPoint(const ControlPoint& point)
{
    std::vector<ControlPoint>& points = GetControlPoints();
    points.push_back(point);
    SetCurrentControlPoint(static_cast<unsigned int>(points.size() - 1));
    // A segment needs two points, so the first point only becomes the current one.
    if (points.size() < 2)
        return;
    segments_.push_back(std::make_unique<WaterWaveSegment>(GetDevice(), params_));
    const unsigned int last = static_cast<unsigned int>(segments_.size() - 1);
    BuildSegment(last);
    GetSpace().AddObject(segments_[last].get());
    // The segment before the new one is rebuilt and updated in the space too: adding a third point
    // builds segment 1 and updates segment 0.
    if (last > 0)
        UpdateSegment(last - 1);
}

void WaterWaveSet::RemoveEndControlPoint()
{
    // Guarded because a set of zero or one point has no segment to drop.
    if (!segments_.empty()) {
        GetSpace().RemoveObject(segments_.back().get());
        segments_.pop_back();
    }
    DropEndControlPoint();
}

void WaterWaveSet::UpdateSegment(unsigned int segment)
{
    // Out-of-range indices are ignored.
    if (segment >= segments_.size())
        return;
    BuildSegment(segment);
    GetSpace().UpdateObject(segments_[segment].get());
}

void WaterWaveSet::UpdateHeight(float height)
{
    if (height == GetHeight())
        return;
    SetHeight(height);
    Update();
}

void WaterWaveSet::Update()
{
    for (unsigned int i = 0; i < segments_.size(); ++i)
        UpdateSegment(i);
}

void WaterWaveSet::UpdateWaves(int milliseconds)
{
    for (const std::unique_ptr<WaterWaveSegment>& segment : segments_)
        segment->UpdateWaves(milliseconds, Random());
}

bool WaterWaveSet::Load(BinaryReader& reader, unsigned int)
{
    DestroySegments();
    SetHeight(reader.ReadFloat());
    params_.speed = reader.ReadFloat();
    params_.travel = reader.ReadFloat();
    params_.flags = reader.ReadUInt32();
    params_.spacing = WaveParams::HoldSpacing(reader.ReadFloat());
    // Skips the 40 padding bytes so that the control points are read from the right offset.
    unsigned char unused[kParamsRecordBytes - kParamsValueBytes];
    reader.ReadBytes(unused, sizeof(unused));
    // On failure the set is left with no segments.
    if (reader.HasFailed() || !ReadControlPoints(reader))
        return false;
    const std::size_t points = GetControlPoints().size();
    // One segment per neighbouring pair: n points give n - 1 segments, and zero or one point gives
    // none.
    for (std::size_t i = 1; i < points; ++i)
        segments_.push_back(std::make_unique<WaterWaveSegment>(GetDevice(), params_));
    for (unsigned int i = 0; i < segments_.size(); ++i) {
        BuildSegment(i);
        GetSpace().AddObject(segments_[i].get());
    }
    return !reader.HasFailed();
}

void WaterWaveSet::Save(BinaryWriter& writer) const
{
    writer.WriteFloat(GetHeight());
    writer.WriteFloat(params_.speed);
    writer.WriteFloat(params_.travel);
    writer.WriteUInt32(params_.flags);
    writer.WriteFloat(params_.spacing);
    // Written as zeros so the record stays 56 bytes and Load can skip the padding.
    const unsigned char zeros[kParamsRecordBytes - kParamsValueBytes] = {};
    writer.WriteBytes(zeros, sizeof(zeros));
    WriteControlPoints(writer);
}

void WaterWaveSet::ConstructSegmentGeometry()
{
    // Rebuilding every segment brings back the geometry that DestroySegmentGeometry released.
    Update();
}

void WaterWaveSet::DestroySegmentGeometry()
{
    for (const std::unique_ptr<WaterWaveSegment>& segment : segments_)
        segment->DestroyGeometry();
}

float WaterWaveSet::RayIntersection(const Ray&, float, unsigned int&, float&) const
{
    return Infinity;
}

} // namespace GAME
