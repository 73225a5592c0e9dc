#pragma once

#include "core/EngineApi.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"
#include "terrain/water/WaterCurve.h"
#include "terrain/water/WaterPathSegment.h"
#include "terrain/water/WaterSegmentIndex.h"

#include <memory>
#include <vector>

namespace GAME {

// A river: a ribbon of water at one height along a water curve, one segment per pair of
// consecutive control points, flowing along the curve at its type's flow speed.
//
// Threads: made and loaded on the level-loading thread; everything else on the main thread after
// the level's post-load.
class GAME_API WaterPath : public WaterCurve {
public:
    WaterPath(unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water);
    // Takes every segment out of the quad tree.
    ~WaterPath() override;

    // A river of one point at that height, with a reference to the named type. A name that names
    // no type leaves it without one (drawn with texture scales of 1.0, without flow).
    void Initialize(const char* typeName, float height, const ControlPoint& first);
    // Gives back the type held, takes the named one and hands it to every segment.
    void SetWaterType(const char* typeName);

    // The new last segment fades out at its end; the one before no longer does.
    void AddControlPoint(const ControlPoint& point) override;
    // The segment that becomes the last keeps its geometry.
    void RemoveEndControlPoint() override;
    void UpdateSegment(unsigned int segment) override;
    // Rebuilds every segment when the height changes.
    void UpdateHeight(float height) override;
    // Rebuilds every segment.
    void Update() override;
    // The centre curve of every segment in white, then the handles.
    void DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const override;

    // The path record of the water data; a type that does not exist fails it (after reading it).
    // A river saved without a type (an empty name) loads without one.
    bool Load(BinaryReader& reader, unsigned int version) override;
    void Save(BinaryWriter& writer) const override;

    // Device reset: every segment's vertex buffer goes, and comes back.
    void ConstructSegmentGeometry();
    void DestroySegmentGeometry();

    // The distance along the ray to the surface where the first segment (in order) holds the hit,
    // with that segment and the curve parameter; +infinity when that is not below maxDistance.
    // Only the segments whose boxes hold the hit are tried.
    float RayIntersection(const Ray& ray, float maxDistance, unsigned int& segment, float& t) const;
    // The flow at parameter t of the segment: the type's speed along the curve. The velocity is
    // left alone without a type or such a segment.
    void CalcSurfaceVelocity(unsigned int segment, float t, Vec3& velocity) const;

    unsigned int GetNumSegments() const { return static_cast<unsigned int>(segments_.size()); }
    // Null when there is no such segment.
    WaterPathSegment* GetSegment(unsigned int i) const { return i < segments_.size() ? segments_[i].get() : nullptr; }

private:
    // Which ends of the river segment i carries.
    unsigned int SegmentFlags(unsigned int i) const;
    void BuildSegment(unsigned int i);
    void UpdateReflectionPlane();
    void DestroySegments();

    std::vector<std::unique_ptr<WaterPathSegment>> segments_; // segment i joins points i and i + 1
    WaterSegmentIndex hitIndex_;                               // the segments' hit boxes, in order
};

} // namespace GAME
