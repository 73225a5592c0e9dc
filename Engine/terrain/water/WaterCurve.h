#pragma once

#include "core/EngineApi.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"
#include "terrain/water/ControlPoint.h"
#include "terrain/water/WaterObject.h"

#include <cstdint>
#include <vector>

namespace GAME {

class GraphicsPrimitiveDrawer;
class WorldCoords;

// A chain of control points at one height, joined by cubic Bezier segments: the common part of
// rivers and shore wave sets. It keeps the points and does the editing: picking a point or a
// handle with a ray, drawing the handles, mirroring.
//
// Threads: made and loaded on the level-loading thread; everything else on the main thread after
// the level's post-load.
class GAME_API WaterCurve : public WaterObject {
public:
    enum CurveType : std::uint32_t {
        CURVE_PATH = 0,
        CURVE_WAVE_SET = 1,
    };

    // What a ray picked near a control point. Within 0.5 the point itself; on the ring from 0.5
    // to 1.0 around it, along the camera's X axis (within 45 degrees, seen from above) or across
    // it; or one of its two handles.
    enum SelectionType : std::uint32_t {
        SELECT_NONE = 0,
        SELECT_POINT = 1,
        SELECT_RING_ALONG_CAMERA_X = 2,
        SELECT_RING_ACROSS_CAMERA_X = 3,
        SELECT_OUT_HANDLE = 4,
        SELECT_IN_HANDLE = 5,
    };

    // Appends a point; a segment joins it to the point before.
    virtual void AddControlPoint(const ControlPoint& point) = 0;
    // Drops the last point and the segment that ends there.
    virtual void RemoveEndControlPoint() = 0;
    // Rebuilds segment i (between points i and i + 1) and re-files it; nothing when it does not
    // exist.
    virtual void UpdateSegment(unsigned int segment) = 0;
    virtual void UpdateHeight(float height) = 0;
    // The handles of every point, in blue, moved by the offset.
    virtual void DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const;

    // Positions and tangents mirrored, normals recomputed, segments rebuilt.
    void MirrorX(float centre) override;
    void MirrorZ(float centre) override;
    // Only over a water of as many blocks in X as in Z; otherwise logged and nothing changes.
    void MirrorXZ() override;

    // Rebuilds the segments on either side of the current point.
    void UpdateCurrentControlPoint();
    // The point or handle the ray picks on the curve's plane; the picked point becomes the
    // current one. The camera's X axis decides between the two ring selections.
    SelectionType SelectPoint(const Ray& ray, const WorldCoords& camera);
    // Two circles and a cross at every point, moved by the offset.
    void DrawSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const;

    CurveType GetCurveType() const { return curveType_; }
    float GetHeight() const { return height_; }
    unsigned int GetNumControlPoints() const { return static_cast<unsigned int>(points_.size()); }
    const ControlPoint& GetControlPoint(unsigned int i) const { return points_[i]; }
    // Null while the curve has no point.
    ControlPoint* GetCurrentControlPoint() { return points_.empty() ? nullptr : &points_[current_]; }
    unsigned int GetCurrentControlPointIndex() const { return current_; }

protected:
    WaterCurve(CurveType type, unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water);

    std::vector<ControlPoint>& GetControlPoints() { return points_; }
    const std::vector<ControlPoint>& GetControlPoints() const { return points_; }
    void SetHeight(float height) { height_ = height; }
    void SetCurrentControlPoint(unsigned int i) { current_ = i; }
    // Drops the last point, if any, and makes the new last one current.
    void DropEndControlPoint()
    {
        if (!points_.empty())
            points_.pop_back();
        current_ = points_.empty() ? 0 : static_cast<unsigned int>(points_.size() - 1);
    }
    // A point count and that many point records; false, with no point kept, when they do not fit
    // in the data.
    bool ReadControlPoints(BinaryReader& reader);
    void WriteControlPoints(BinaryWriter& writer) const;

private:
    CurveType curveType_;
    float height_ = 0.0f;
    unsigned int current_ = 0;
    std::vector<ControlPoint> points_;
};

} // namespace GAME
