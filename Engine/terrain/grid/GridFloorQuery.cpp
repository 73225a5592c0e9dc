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

// Buckets along one side of the plan, from `low` over `width`.
struct Side {
    float low = 0.0f;
    float width = 0.0f;
    int buckets = 1;

    int Of(float value) const
    {
        const float at = width > 0.0f ? (value - low) / width * float(buckets) : 0.0f;
        if (!(at > 0.0f))
            return 0;
        return at >= float(buckets - 1) ? buckets - 1 : int(at);
    }
};

} // namespace

GridFloorQuery::GridFloorQuery(const ABBox& box, float resting) : box_(box), resting_(resting) {}

bool GridFloorQuery::CutToPlan(Face& face) const
{
    // Each of the four cuts adds a corner at most: seven at most (the capacity holds off what
    // coordinates that are not numbers would make).
    constexpr int kCapacity = 8;
    Vec3 points[kCapacity] = {face.corners[0], face.corners[1], face.corners[2]};
    int count = 3;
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
    const Vec3 low = box_.center - box_.extents;
    const Vec3 high = box_.center + box_.extents;
    cut(0, low.x, 1.0f);
    cut(0, high.x, -1.0f);
    cut(2, low.z, 1.0f);
    cut(2, high.z, -1.0f);
    if (count == 0)
        return false;
    face.low = Infinity;
    face.high = -Infinity;
    face.planLow[0] = face.planLow[1] = Infinity;
    face.planHigh[0] = face.planHigh[1] = -Infinity;
    Vec3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        face.low = std::min(face.low, p.y);
        face.high = std::max(face.high, p.y);
        face.planLow[0] = std::min(face.planLow[0], p.x);
        face.planLow[1] = std::min(face.planLow[1], p.z);
        face.planHigh[0] = std::max(face.planHigh[0], p.x);
        face.planHigh[1] = std::max(face.planHigh[1], p.z);
        sum += p;
    }
    face.middle = sum * (1.0f / float(count));
    return true;
}

void GridFloorQuery::AddPiece(const PhysicsMesh& shape, const Coords& frame, const Cell& cell)
{
    if (shape.GetNumNodes() == 0)
        return;
    const int piece = int(pieces_.size());
    pieces_.push_back({cell, false});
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
            if (!(length > 0.0f) || !(normal.y >= kFacingUp * length) || !CutToPlan(face))
                continue;
            face.piece = piece;
            pieces_.back().holdsFromBelow = pieces_.back().holdsFromBelow || face.high <= resting_;
            faces_.push_back(face);
        }
    }
}

std::vector<bool> GridFloorQuery::OverAnother(const std::vector<int>& over) const
{
    std::vector<bool> upper(over.size(), false);
    if (over.size() < 2)
        return upper;
    // Filed by the buckets their plans reach, about one face a bucket: a face's middle is compared
    // only with the faces of its own bucket, which hold every face whose plan holds that middle.
    const int buckets = std::clamp(int(std::ceil(std::sqrt(double(over.size())))), 1, kMostBuckets);
    const Side sides[2] = {{box_.center.x - box_.extents.x, 2.0f * box_.extents.x, buckets},
                           {box_.center.z - box_.extents.z, 2.0f * box_.extents.z, buckets}};
    std::vector<std::uint32_t> first(std::size_t(buckets) * std::size_t(buckets) + 1, 0);
    const auto forEachBucket = [&](const Face& face, auto visit) {
        for (int k = sides[1].Of(face.planLow[1]); k <= sides[1].Of(face.planHigh[1]); ++k)
            for (int i = sides[0].Of(face.planLow[0]); i <= sides[0].Of(face.planHigh[0]); ++i)
                visit(std::size_t(k) * std::size_t(buckets) + std::size_t(i));
    };
    for (const int index : over)
        forEachBucket(faces_[std::size_t(index)], [&](std::size_t bucket) { ++first[bucket + 1]; });
    for (std::size_t bucket = 1; bucket < first.size(); ++bucket)
        first[bucket] += first[bucket - 1];
    std::vector<std::uint32_t> filed(first.back());
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t k = 0; k < over.size(); ++k)
        forEachBucket(faces_[std::size_t(over[k])], [&](std::size_t bucket) { filed[next[bucket]++] = std::uint32_t(k); });

    for (std::size_t k = 0; k < over.size(); ++k) {
        const Face& face = faces_[std::size_t(over[k])];
        const std::size_t bucket =
            std::size_t(sides[1].Of(face.middle.z)) * std::size_t(buckets) + std::size_t(sides[0].Of(face.middle.x));
        for (std::uint32_t at = first[bucket]; at < first[bucket + 1]; ++at) {
            const std::uint32_t other = filed[at];
            if (other != k &&
                HeightOver(faces_[std::size_t(over[other])].corners, face.middle.x, face.middle.z) <
                    face.middle.y - kLayerGap) {
                upper[k] = true;
                break;
            }
        }
    }
    return upper;
}

float GridFloorQuery::GetHeight() const
{
    const float bottom = box_.center.y - box_.extents.y;
    const float top = box_.center.y + box_.extents.y;
    // The box still has its hold where a face under it lies about as far under where it rested
    // as `resting` lies over it.
    const float holdsFrom = bottom - (resting_ - bottom);
    float height = -Infinity;
    bool held = false;
    std::vector<int> over;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const Face& face = faces_[i];
        if (face.high <= resting_) {
            height = std::max(height, face.high);
            held = held || face.high >= holdsFrom;
        } else {
            over.push_back(int(i));
        }
    }
    const std::vector<bool> upper = OverAnother(over);
    for (std::size_t k = 0; k < over.size(); ++k) {
        if (upper[k])
            continue;
        const Face& face = faces_[std::size_t(over[k])];
        if (face.low < top - kLayerGap) {
            height = std::max(height, face.high);
            continue;
        }
        const Piece& piece = pieces_[std::size_t(face.piece)];
        if (!held && piece.cell.changed && piece.cell.lowestEver <= top && !piece.holdsFromBelow)
            height = std::max(height, face.high);
    }
    return height;
}

} // namespace GAME
