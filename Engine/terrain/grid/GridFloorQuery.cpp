#include "terrain/grid/GridFloorQuery.h"

#include "core/math/MathUtil.h"
#include "core/math/OBBox.h"
#include "graphics/mesh/PhysicsMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace GAME {
namespace {

// The y of a face's unit normal at least this, as a rigid body's support has it: the face holds a
// body from below (a wall, or a face turned down, does not).
constexpr float kFacingUp = 0.1f;
// How much lower a face must be under the middle of another for that one to lie over it: the
// faces of one floor, meeting or coplanar, do not. A face reaches into the box where it lies at
// least this far under the box's top.
constexpr float kLayerGap = 0.01f;
// The most buckets along each side of the plan that faces are filed in by place.
constexpr int kMostBuckets = 64;

// The height over the point (x, z) of the plane of the triangle, or NaN where the triangle's plan
// does not hold the point.
float HeightOver(const Vec3 (&corners)[3], float x, float z)
{
    const Vec3& a = corners[0];
    const Vec3& b = corners[1];
    const Vec3& c = corners[2];
    const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
    if (!(std::fabs(d) > 0.0f))
        return std::numeric_limits<float>::quiet_NaN();
    const float u = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
    const float v = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
    const float w = 1.0f - u - v;
    constexpr float kEdge = 1e-4f;
    if (u < -kEdge || v < -kEdge || w < -kEdge)
        return std::numeric_limits<float>::quiet_NaN();
    return u * a.y + v * b.y + w * c.y;
}

// Widens [low, high] to the x of the convex polygon's part from z0 to z1; nothing where no part of
// it lies there.
void XWithin(const Vec3* points, int count, float z0, float z1, float& low, float& high)
{
    const auto take = [&](float x) {
        low = std::min(low, x);
        high = std::max(high, x);
    };
    for (int i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % count];
        if (p.z >= z0 && p.z <= z1)
            take(p.x);
        for (const float z : {z0, z1}) {
            if ((p.z - z) * (q.z - z) < 0.0f)
                take(p.x + (q.x - p.x) * ((z - p.z) / (q.z - p.z)));
        }
    }
}

} // namespace

int GridFloorQuery::Side::Of(float value) const
{
    const float at = width > 0.0f ? (value - low) / width * float(buckets) : 0.0f;
    if (!(at > 0.0f))
        return 0;
    return at >= float(buckets - 1) ? buckets - 1 : int(at);
}

float GridFloorQuery::Side::From(int bucket) const
{
    return bucket == 0 ? -Infinity : low + width * float(bucket) / float(buckets);
}

float GridFloorQuery::Side::To(int bucket) const
{
    return bucket == buckets - 1 ? Infinity : low + width * float(bucket + 1) / float(buckets);
}

GridFloorQuery::GridFloorQuery(const ABBox& box, float resting) : box_(box), resting_(resting) {}

int GridFloorQuery::CutToPlan(const Face& face, Vec3 (&points)[kMostCorners]) const
{
    // Each of the four cuts adds a corner at most: seven at most (the capacity holds off what
    // coordinates that are not numbers would make).
    constexpr int kCapacity = kMostCorners;
    points[0] = face.corners[0];
    points[1] = face.corners[1];
    points[2] = face.corners[2];
    int count = 3;
    const Vec3 low = box_.center - box_.extents;
    const Vec3 high = box_.center + box_.extents;
    // Most faces lie wholly inside the plan or wholly beside one of its sides.
    int inside = 0;
    for (const Vec3& p : face.corners) {
        inside += p.x >= low.x && p.x <= high.x && p.z >= low.z && p.z <= high.z ? 1 : 0;
    }
    if (inside == 3)
        return count;
    const auto allPast = [&](int axis, float bound, float side) {
        return side * (face.corners[0][axis] - bound) < 0.0f && side * (face.corners[1][axis] - bound) < 0.0f &&
               side * (face.corners[2][axis] - bound) < 0.0f;
    };
    if (allPast(0, low.x, 1.0f) || allPast(0, high.x, -1.0f) || allPast(2, low.z, 1.0f) || allPast(2, high.z, -1.0f))
        return 0;
    const auto cut = [&](int axis, float bound, float side) {
        Vec3 kept[kCapacity];
        int left = 0;
        for (int i = 0; i < count; ++i) {
            const Vec3& p = points[i];
            const Vec3& q = points[(i + 1) % count];
            const float dp = side * (p[axis] - bound);
            const float dq = side * (q[axis] - bound);
            if (dp >= 0.0f && left < kCapacity)
                kept[left++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f) && left < kCapacity)
                kept[left++] = p + (q - p) * (dp / (dp - dq));
        }
        count = left;
        std::copy(kept, kept + left, points);
    };
    cut(0, low.x, 1.0f);
    cut(0, high.x, -1.0f);
    cut(2, low.z, 1.0f);
    cut(2, high.z, -1.0f);
    return count;
}

bool GridFloorQuery::Measure(Face& face) const
{
    Vec3 points[kMostCorners];
    const int count = CutToPlan(face, points);
    if (count == 0)
        return false;
    face.low = Infinity;
    face.high = -Infinity;
    Vec3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        face.low = std::min(face.low, p.y);
        face.high = std::max(face.high, p.y);
        sum += p;
    }
    face.middle = sum * (1.0f / float(count));
    return true;
}

template <class Visit>
void GridFloorQuery::ForEachFaceOverPlan(const PhysicsMesh& shape, const Coords& frame, Visit visit) const
{
    if (shape.GetNumNodes() == 0)
        return;
    const ABBox inShape = ABBox::FromOBBox(
        OBBox(Vec3(box_.extents.x, 0.0f, box_.extents.z), frame.Inverse() * Coords::Translation(box_.center)));
    const auto overPlan = [&](const ABBox& node) {
        return std::fabs(node.center.x - inShape.center.x) <= node.extents.x + inShape.extents.x &&
               std::fabs(node.center.z - inShape.center.z) <= node.extents.z + inShape.extents.z;
    };
    // The loaded nodes form a tree (PhysicsMesh checks it): the walk ends.
    std::vector<std::uint32_t> stack = {0};
    while (!stack.empty()) {
        const PhysicsMesh::Node& node = shape.GetNode(int(stack.back()));
        stack.pop_back();
        if (!overPlan(node.box))
            continue;
        if (node.faceCount == 0) {
            for (const std::uint32_t child : {node.secondChild, node.firstChild})
                if (child != PhysicsMesh::kNoChild)
                    stack.push_back(child);
            continue;
        }
        for (std::uint32_t i = node.firstFace; i < node.firstFace + node.faceCount; ++i) {
            const PhysicsMesh::Face& stored = shape.GetFace(int(i));
            Face face;
            for (int k = 0; k < 3; ++k)
                face.corners[k] = frame.TransformPoint(shape.GetVertex(int(stored.vertices[k])));
            const Vec3 normal = Cross(face.corners[1] - face.corners[0], face.corners[2] - face.corners[0]);
            const float length = normal.Length();
            if (length > 0.0f && normal.y >= kFacingUp * length && Measure(face) && !visit(face))
                return;
        }
    }
}

void GridFloorQuery::AddPiece(const PhysicsMesh& shape, const Coords& frame, const Cell& cell)
{
    const int piece = int(pieces_.size());
    pieces_.push_back({cell, false, false, std::nullopt, std::nullopt});
    Piece& added = pieces_.back();
    ForEachFaceOverPlan(shape, frame, [&](Face& face) {
        face.piece = piece;
        const bool under = face.high <= resting_;
        added.holdsFromBelow = added.holdsFromBelow || under;
        added.reachesInto = added.reachesInto || (!under && ReachesInto(face));
        faces_.push_back(face);
        return true;
    });
}

bool GridFloorQuery::ReachesInto(const Face& face) const
{
    return face.low < box_.center.y + box_.extents.y - kLayerGap;
}

bool GridFloorQuery::Holds(const Face& face) const
{
    const float bottom = box_.center.y - box_.extents.y;
    return face.high <= resting_ && face.high >= bottom - (resting_ - bottom);
}

bool GridFloorQuery::TookTheHoldersPlace(const Piece& piece) const
{
    if (!piece.tookTheHoldersPlace) {
        bool held = false;
        if (piece.cell.changed && piece.cell.previousShape != nullptr)
            ForEachFaceOverPlan(*piece.cell.previousShape, piece.cell.previousFrame, [&](const Face& face) {
                held = Holds(face);
                return !held;
            });
        piece.tookTheHoldersPlace = held;
    }
    return *piece.tookTheHoldersPlace;
}

bool GridFloorQuery::RoseOver(const Piece& piece, bool heldFromBelow) const
{
    // A piece that holds the box from below did not rise wholly over it.
    if (!piece.cell.changed || piece.holdsFromBelow)
        return false;
    return piece.cell.previousKnown ? TookTheHoldersPlace(piece) : !heldFromBelow;
}

GridFloorQuery::FacesByPlace::FacesByPlace(const GridFloorQuery& query, const std::vector<int>& over)
    : query_(query), over_(over)
{
    // About four faces a bucket for faces of even size: a face mostly reaches more than one
    // bucket, and finer buckets cost more to file into than they save in comparing. Each face is
    // filed in the buckets its part over the plan really reaches, row by row (a long thin face
    // reaches the few buckets along it, not every bucket of its box). A face's middle is compared
    // only with the faces of its own bucket, which hold every face whose plan holds that middle.
    const ABBox& box = query.box_;
    buckets_ = std::clamp(int(std::ceil(0.5 * std::sqrt(double(over.size())))), 1, kMostBuckets);
    xs_ = {box.center.x - box.extents.x, 2.0f * box.extents.x, buckets_};
    zs_ = {box.center.z - box.extents.z, 2.0f * box.extents.z, buckets_};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries; // bucket, face
    entries.reserve(over.size() * 2);
    for (std::uint32_t k = 0; k < std::uint32_t(over.size()); ++k) {
        Vec3 cut[kMostCorners];
        const int count = query.CutToPlan(Face(k), cut);
        float zLow = Infinity;
        float zHigh = -Infinity;
        for (int i = 0; i < count; ++i) {
            zLow = std::min(zLow, cut[i].z);
            zHigh = std::max(zHigh, cut[i].z);
        }
        for (int row = zs_.Of(zLow); row <= zs_.Of(zHigh); ++row) {
            float xLow = Infinity;
            float xHigh = -Infinity;
            XWithin(cut, count, zs_.From(row), zs_.To(row), xLow, xHigh);
            if (!(xLow <= xHigh))
                continue;
            for (int column = xs_.Of(xLow); column <= xs_.Of(xHigh); ++column)
                entries.emplace_back(std::uint32_t(row * buckets_ + column), k);
        }
    }
    // Each bucket's lowest face: where none is lower than the middle asked about, the faces of
    // one layer are not compared with each other.
    first_.assign(std::size_t(buckets_) * std::size_t(buckets_) + 1, 0);
    lowest_.assign(std::size_t(buckets_) * std::size_t(buckets_), Infinity);
    for (const auto& [bucket, k] : entries) {
        ++first_[bucket + 1];
        lowest_[bucket] = std::min(lowest_[bucket], Low(k));
    }
    for (std::size_t bucket = 1; bucket < first_.size(); ++bucket)
        first_[bucket] += first_[bucket - 1];
    filed_.resize(entries.size());
    std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
    for (const auto& [bucket, k] : entries)
        filed_[next[bucket]++] = k;
}

bool GridFloorQuery::FacesByPlace::LiesOverAnother(std::uint32_t k) const
{
    return LiesOverAnother(k, [](std::uint32_t) { return true; });
}

template <class Other>
bool GridFloorQuery::FacesByPlace::LiesOverAnother(std::uint32_t k, Other other) const
{
    const GridFloorQuery::Face& face = Face(k);
    const float under = face.middle.y - kLayerGap;
    const std::size_t bucket =
        std::size_t(zs_.Of(face.middle.z)) * std::size_t(buckets_) + std::size_t(xs_.Of(face.middle.x));
    if (!(lowest_[bucket] < under))
        return false;
    for (std::uint32_t at = first_[bucket]; at < first_[bucket + 1]; ++at) {
        const std::uint32_t j = filed_[at];
        if (j != k && HeightOver(Face(j).corners, face.middle.x, face.middle.z) < under && other(j))
            return true;
    }
    return false;
}

float GridFloorQuery::CeilingOf(int piece, const std::vector<int>& over, const FacesByPlace& layers) const
{
    const Piece& asked = pieces_[std::size_t(piece)];
    if (!asked.ceiling) {
        float ceiling = Infinity;
        const auto holding = [&](std::uint32_t j) {
            const Face& face = faces_[std::size_t(over[j])];
            return face.piece == piece && ReachesInto(face);
        };
        for (std::uint32_t k = 0; k < std::uint32_t(over.size()); ++k) {
            const Face& face = faces_[std::size_t(over[k])];
            if (face.piece == piece && face.low < ceiling && !ReachesInto(face) && layers.LiesOverAnother(k, holding))
                ceiling = face.low;
        }
        asked.ceiling = ceiling;
    }
    return *asked.ceiling;
}

bool GridFloorQuery::NeedsGroundBelow() const
{
    if (heldFromBelow_ || std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return piece.holdsFromBelow; }))
        return false;
    return std::any_of(pieces_.begin(), pieces_.end(),
                       [](const Piece& piece) { return piece.cell.changed && !piece.cell.previousKnown; });
}

bool GridFloorQuery::HasFaceBelow(const PhysicsMesh& shape, const Coords& frame, float below) const
{
    bool found = false;
    ForEachFaceOverPlan(shape, frame, [&](const Face& face) {
        found = face.high < below;
        return !found;
    });
    return found;
}

GridFloorQuery::Heights GridFloorQuery::GetHeights() const
{
    float under = -Infinity;
    std::vector<int> over;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const Face& face = faces_[i];
        if (face.high <= resting_)
            under = std::max(under, face.high);
        else
            over.push_back(int(i));
    }
    Heights heights{under, under};
    if (over.empty())
        return heights;
    const FacesByPlace layers(*this, over);
    const bool held = heldFromBelow_ || under > -Infinity;
    for (std::size_t k = 0; k < over.size(); ++k) {
        const Face& face = faces_[std::size_t(over[k])];
        // Past the ceilings the height is never the lower.
        if (face.high <= heights.floor)
            continue;
        const Piece& piece = pieces_[std::size_t(face.piece)];
        const bool reaches = ReachesInto(face);
        if (!reaches && !RoseOver(piece, held))
            continue;
        if (layers.LiesOverAnother(std::uint32_t(k)))
            continue;
        heights.pastCeilings = std::max(heights.pastCeilings, face.high);
        if (reaches || !piece.reachesInto || face.low < CeilingOf(face.piece, over, layers) - kLayerGap)
            heights.floor = face.high;
    }
    return heights;
}

} // namespace GAME
