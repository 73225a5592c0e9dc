#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldVec3.h"

#include <string>
#include <vector>

namespace GAME {

class Camera;
class GraphicsCanvas;
class Region;
struct Viewport;

// The faults found in the faces collected for a path mesh, for the editor: each with where it
// is and what it is, drawn as lines. Points are in the region's coordinates. Nothing in the
// engine fills it (the path finder drops bad faces itself); the editor may. Main thread.
class GAME_API PathMeshErrorBuffer {
public:
    enum EdgeErrorType { EDGE_ERROR_MULTIPLE_EDGE = 0 };
    enum FaceErrorType { FACE_ERROR_ZERO_AREA = 0 };

    PathMeshErrorBuffer() = default;

    void Clear();
    void SetRegion(Region* region);
    // Both accept a fault without keeping it.
    void AddEdgeError(EdgeErrorType type, const Vec3& a, const Vec3& b);
    void AddFaceError(FaceErrorType type, const Vec3& a, const Vec3& b, const Vec3& c);

    // Edge errors come first, then face errors.
    int GetNumErrors() const { return static_cast<int>(edges_.size() + faces_.size()); }
    // An edge's middle or a face's centroid; a point without region for an index out of range.
    WorldVec3 GetErrorLocation(int index) const;
    std::string GetErrorDescription(int index) const;
    void Display(GraphicsCanvas& canvas, const Camera& camera, const Viewport& viewport) const;

private:
    struct EdgeError {
        EdgeErrorType type;
        Vec3 points[2];
    };
    struct FaceError {
        FaceErrorType type;
        Vec3 points[3];
    };

    Region* region_ = nullptr;
    Vec3 regionOffset_;
    std::vector<EdgeError> edges_;
    std::vector<FaceError> faces_;
};

} // namespace GAME
