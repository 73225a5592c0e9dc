#pragma once

#include "NavCollider.h"
#include "NavShape.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Nav {

class NavGround;

// What a mesh keeps for one shape. The collision part only records that the shape may be asked
// about; the path part holds, for every face edge (face * 3 + k), where the shape may cross it.
//
// Saved forms: "NAVC" or "NAVP", u32 version 1, u32 n, n x (i32 X, Y) the shape, u32 the ground's
// checksum; the path form then has u32 3F and per face edge u32 count (at most kMaxSpans), count x
// (f32 t0, f32 t1, i32 clipper at t0, i32 clipper at t1).
struct ShapePreprocessing {
    static constexpr std::uint32_t kMaxSpans = 64;

    std::shared_ptr<const ShapeGeometry> shape;
    bool collision = false;
    bool path = false;
    std::vector<std::uint32_t> spanStart; // 3F + 1 offsets into spans
    std::vector<Span> spans;

    // Finds every crossing against the walls and the first `obstacleCount` obstacles.
    void GeneratePath(NavCollider& collider, int obstacleCount);
    const Span* SpansBegin(int faceEdge) const { return spans.data() + spanStart[faceEdge]; }
    const Span* SpansEnd(int faceEdge) const { return spans.data() + spanStart[faceEdge + 1]; }

    static std::string WriteCollision(const ShapeGeometry& shape, std::uint32_t checksum);
    std::string WritePath(std::uint32_t checksum) const;
    // False with the reason when the data is damaged or made for another shape or ground.
    static bool ReadCollision(const char* data, std::size_t size, const ShapeGeometry& shape, std::uint32_t checksum,
                              std::string& error);
    bool ReadPath(const char* data, std::size_t size, const NavGround& ground, int obstacleCount,
                  std::uint32_t checksum, std::string& error);
};

} // namespace GAME::Nav
