/*
 * Writes a ground's vertices and faces, with its burned obstacles, to the tok byte form, and reads
 * that form back into a Content while checking it. Write goes through a ByteWriter in a fixed
 * order: tag, version, vertices, faces with their neighbours, then each obstacle's face and
 * polygon. Read walks the same order with a ByteReader and checks each count against the bytes
 * left before it resizes a vector, so a damaged count cannot ask for a huge allocation. When Read
 * returns false, content may be left partly filled.
 */
#include "TokFormat.h"

#include "NavBytes.h"

namespace GAME::Nav {

namespace {

// Read rejects any other version number.
constexpr std::uint32_t kVersion = 1;
// Read rejects a burned polygon with more corners than this, or with fewer than three.
constexpr std::uint32_t kMaxBurnedVertices = 64;

} // namespace

std::string TokFormat::Write(const NavGround& ground, const std::vector<Burned>& burned)
{
    ByteWriter out;
    out.Tag("NAVG");
    out.U32(kVersion);
    out.U32(static_cast<std::uint32_t>(ground.GetNumVertices()));
    for (const NavGround::Vertex& v : ground.GetVertices()) {
        out.I32(v.x);
        out.I32(v.y);
        out.I32(v.h);
    }
    out.U32(static_cast<std::uint32_t>(ground.GetNumFaces()));
    for (const NavGround::Face& f : ground.GetFaces()) {
        for (int k = 0; k < 3; ++k)
            out.U32(static_cast<std::uint32_t>(f.v[k]));
        out.I32(f.section);
        out.I32(f.userData);
        for (int k = 0; k < 3; ++k)
            out.I32(f.neighbour[k]);
    }
    out.U32(static_cast<std::uint32_t>(burned.size()));
    for (const Burned& b : burned) {
        out.I32(b.face);
        out.U32(static_cast<std::uint32_t>(b.polygon.size()));
        for (const Point& p : b.polygon) {
            out.I32(static_cast<std::int32_t>(p.x));
            out.I32(static_cast<std::int32_t>(p.y));
        }
    }
    return out.Bytes();
}

bool TokFormat::Read(const char* data, std::size_t size, Content& content, std::string& error)
{
    ByteReader in(data, size);
    if (!in.Tag("NAVG")) {
        error = "not a ground mesh";
        return false;
    }
    if (in.U32() != kVersion) {
        error = "unknown ground mesh version";
        return false;
    }
    const std::uint32_t vertexCount = in.U32();
    // Each vertex takes 12 bytes (three i32). The count is checked against what is left before
    // resize allocates.
    if (in.Failed() || !in.Holds(vertexCount, 12)) {
        error = "the vertex count runs past the data";
        return false;
    }
    content.vertices.resize(vertexCount);
    for (NavGround::Vertex& v : content.vertices) {
        v.x = in.I32();
        v.y = in.I32();
        v.h = in.I32();
    }
    const std::uint32_t faceCount = in.U32();
    // Each face takes 32 bytes: three u32 vertex indices, section, user data and three i32
    // neighbours.
    if (in.Failed() || !in.Holds(faceCount, 32)) {
        error = "the face count runs past the data";
        return false;
    }
    content.faces.resize(faceCount);
    for (NavGround::Face& f : content.faces) {
        for (int k = 0; k < 3; ++k)
            f.v[k] = static_cast<std::int32_t>(in.U32());
        f.section = in.I32();
        f.userData = in.I32();
        for (int k = 0; k < 3; ++k)
            f.neighbour[k] = in.I32();
    }
    const std::uint32_t burnedCount = in.U32();
    // An obstacle takes at least 32 bytes: its face and corner count (8 bytes) plus at least three
    // points of 8 bytes each.
    if (in.Failed() || !in.Holds(burnedCount, 8 + 3 * 8)) {
        error = "the obstacle count runs past the data";
        return false;
    }
    content.burned.resize(burnedCount);
    for (Burned& b : content.burned) {
        b.face = in.I32();
        const std::uint32_t k = in.U32();
        // The corner count is checked before resize: it must be 3 to 64, and its k points of 8
        // bytes must fit in what is left.
        if (in.Failed() || k < 3 || k > kMaxBurnedVertices || !in.Holds(k, 8)) {
            error = "a burned obstacle is damaged";
            return false;
        }
        b.polygon.resize(k);
        bool inRange = true;
        for (Point& p : b.polygon) {
            p.x = in.I32();
            p.y = in.I32();
            inRange = inRange && InCoordinateRange(p);
        }
        // The face index is checked against faceCount read above. A polygon out of coordinate
        // range, or one that is not strictly convex and clockwise, fails the whole read.
        if (!inRange || b.face < 0 || static_cast<std::uint32_t>(b.face) >= faceCount ||
            !IsStrictlyConvexClockwise(b.polygon.data(), static_cast<int>(k))) {
            error = "a burned obstacle is damaged";
            return false;
        }
    }
    // Failed catches a short read inside the last loop. Bytes left over after the last obstacle
    // also reject the data.
    if (in.Failed() || in.Remaining() != 0) {
        error = "the ground mesh does not fill its data";
        return false;
    }
    return true;
}

} // namespace GAME::Nav
