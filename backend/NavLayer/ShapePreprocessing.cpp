/*
 * Builds, saves and loads what a mesh keeps for one shape. GeneratePath asks the collider, for
 * each face edge that has a neighbour, where the shape may cross it, and stores the crossings in
 * one flat list; per-edge offsets mark where each edge's crossings begin and end. Both saved forms
 * open with the same header (tag, version, the shape's points, the ground's checksum), written and
 * checked by one pair of helpers, so a load fails when the shape or the ground differs. ReadPath
 * checks every count, range and clipper into local vectors and replaces the fields only once all
 * pass.
 */
#include "ShapePreprocessing.h"

#include "NavBytes.h"
#include "NavGround.h"

#include <cmath>

namespace GAME::Nav {

namespace {

constexpr std::uint32_t kVersion = 1;

void WriteHeader(ByteWriter& out, const char* tag, const ShapeGeometry& shape, std::uint32_t checksum)
{
    out.Tag(tag);
    out.U32(kVersion);
    out.U32(static_cast<std::uint32_t>(shape.polygon.size()));
    for (const Point& p : shape.polygon) {
        out.I32(static_cast<std::int32_t>(p.x));
        out.I32(static_cast<std::int32_t>(p.y));
    }
    out.U32(checksum);
}

bool ReadHeader(ByteReader& in, const char* tag, const ShapeGeometry& shape, std::uint32_t checksum, std::string& error)
{
    if (!in.Tag(tag) || in.U32() != kVersion) {
        error = "not preprocessing of this kind";
        return false;
    }
    const std::uint32_t count = in.U32();
    // Each point takes 8 bytes (two i32). The count is checked against the data before any point
    // is read.
    if (in.Failed() || count != shape.polygon.size() || !in.Holds(count, 8)) {
        error = "preprocessing made for another shape";
        return false;
    }
    for (const Point& p : shape.polygon) {
        const std::int64_t x = in.I32();
        const std::int64_t y = in.I32();
        if (x != p.x || y != p.y) {
            error = "preprocessing made for another shape";
            return false;
        }
    }
    // The checksum follows the points, so a shape mismatch is reported before a ground mismatch.
    if (in.U32() != checksum || in.Failed()) {
        error = "preprocessing made for another ground";
        return false;
    }
    return true;
}

} // namespace

void ShapePreprocessing::GeneratePath(NavCollider& collider, int obstacleCount)
{
    NavGround& ground = collider.GetGround();
    const int edges = ground.GetNumFaces() * 3;
    spanStart.assign(static_cast<std::size_t>(edges) + 1, 0);
    spans.clear();
    std::vector<Span> found;
    for (int e = 0; e < edges; ++e) {
        // The offset is set before the wall test, so a wall edge gets an empty range. Example:
        // edge 0 a wall and edge 1 with 2 crossings gives spanStart[0]=0, spanStart[1]=0,
        // spanStart[2]=2.
        spanStart[e] = static_cast<std::uint32_t>(spans.size());
        if (ground.GetFace(e / 3).neighbour[e % 3] < 0)
            continue;
        found.clear();
        collider.StaticSpans(e / 3, e % 3, obstacleCount, found);
        // Only the first kMaxSpans (64) crossings are kept, the same limit ReadPath enforces.
        if (found.size() > kMaxSpans)
            found.resize(kMaxSpans);
        spans.insert(spans.end(), found.begin(), found.end());
    }
    spanStart[edges] = static_cast<std::uint32_t>(spans.size());
    path = true;
}

std::string ShapePreprocessing::WriteCollision(const ShapeGeometry& shape, std::uint32_t checksum)
{
    ByteWriter out;
    WriteHeader(out, "NAVC", shape, checksum);
    return out.Bytes();
}

std::string ShapePreprocessing::WritePath(std::uint32_t checksum) const
{
    ByteWriter out;
    WriteHeader(out, "NAVP", *shape, checksum);
    // Preprocessing that was never generated has no offsets and is written with zero edges.
    const std::size_t edges = spanStart.empty() ? 0 : spanStart.size() - 1;
    out.U32(static_cast<std::uint32_t>(edges));
    for (std::size_t e = 0; e < edges; ++e) {
        out.U32(spanStart[e + 1] - spanStart[e]);
        for (std::uint32_t i = spanStart[e]; i < spanStart[e + 1]; ++i) {
            out.F32(spans[i].t0);
            out.F32(spans[i].t1);
            out.I32(spans[i].clip0);
            out.I32(spans[i].clip1);
        }
    }
    return out.Bytes();
}

bool ShapePreprocessing::ReadCollision(const char* data, std::size_t size, const ShapeGeometry& shape,
                                       std::uint32_t checksum, std::string& error)
{
    ByteReader in(data, size);
    if (!ReadHeader(in, "NAVC", shape, checksum, error))
        return false;
    if (in.Remaining() != 0) {
        error = "collision preprocessing does not fill its data";
        return false;
    }
    return true;
}

bool ShapePreprocessing::ReadPath(const char* data, std::size_t size, const NavGround& ground, int obstacleCount,
                                  std::uint32_t checksum, std::string& error)
{
    ByteReader in(data, size);
    if (!ReadHeader(in, "NAVP", *shape, checksum, error))
        return false;
    const std::uint32_t edges = in.U32();
    // There must be one entry per face edge (3 per face), and each entry holds at least its 4-byte
    // count.
    if (in.Failed() || edges != static_cast<std::uint32_t>(ground.GetNumFaces()) * 3 || !in.Holds(edges, 4)) {
        error = "path preprocessing does not match the ground";
        return false;
    }
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(edges) + 1, 0);
    std::vector<Span> read;
    // Clippers are kNoClipper (tested first), a non-negative face edge that must be a wall, or an
    // encoded obstacle that must be one of the first obstacleCount.
    const auto validClipper = [&](std::int32_t clipper) {
        if (clipper == kNoClipper)
            return true;
        if (clipper >= 0)
            return static_cast<std::uint32_t>(clipper) < edges && ground.GetFace(clipper / 3).neighbour[clipper % 3] < 0;
        const int obstacle = ObstacleOfClipper(clipper);
        return obstacle >= 0 && obstacle < obstacleCount;
    };
    for (std::uint32_t e = 0; e < edges; ++e) {
        starts[e] = static_cast<std::uint32_t>(read.size());
        const std::uint32_t count = in.U32();
        const bool wall = ground.GetFace(int(e / 3)).neighbour[e % 3] < 0;
        // Each crossing takes 16 bytes (two f32, two i32). A wall edge must have none, matching
        // GeneratePath's skip of walls.
        if (in.Failed() || count > kMaxSpans || (wall && count != 0) || !in.Holds(count, 16)) {
            error = "path preprocessing is damaged";
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            Span span;
            span.t0 = in.F32();
            span.t1 = in.F32();
            span.clip0 = in.I32();
            span.clip1 = in.I32();
            // The test is negated as a whole so that a NaN in t0 or t1 fails, since every
            // comparison with NaN is false.
            if (!(span.t0 >= 0.0f && span.t1 <= 1.0f && span.t0 <= span.t1) || !validClipper(span.clip0) ||
                !validClipper(span.clip1)) {
                error = "path preprocessing is damaged";
                return false;
            }
            read.push_back(span);
        }
    }
    starts[edges] = static_cast<std::uint32_t>(read.size());
    // Trailing bytes are rejected as well as short data.
    if (in.Failed() || in.Remaining() != 0) {
        error = "path preprocessing does not fill its data";
        return false;
    }
    spanStart = std::move(starts);
    spans = std::move(read);
    path = true;
    return true;
}

} // namespace GAME::Nav
