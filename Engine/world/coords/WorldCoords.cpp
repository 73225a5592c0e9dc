/*
 * Implements the frame operations the header does not inline: looking along a direction,
 * Gram-Schmidt cleanup, rotation about a pivot, stream input and output, composition with a local
 * Coords, equality and interpolation. LookAt and LookAtNoLean both go through LookAlong, and both
 * Write overloads go through WriteFrame, so each layout is built in one place. Moves of the origin
 * use WorldVec3::Translate and may change the region.
 */
#include "world/coords/WorldCoords.h"

#include "core/math/Quaternion.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"

#include <cmath>

namespace GAME {

namespace {

// Unit length; the zero vector stays zero.
Vec3 UnitOrZero(const Vec3& v)
{
    const float length = v.Length();
    return length == 0.0f ? Vec3() : v * (1.0f / length);
}

WorldCoords LookAlong(const WorldVec3& eye, Vec3 d, const Vec3& up)
{
    // The cross products are normalised only afterwards. A d that is zero or parallel to up gives
    // zero x and y axes.
    const Vec3 x = Cross(up, d);
    const Vec3 y = Cross(d, x);
    // d itself is normalised only here, so its length has no effect on the result.
    return WorldCoords(eye, UnitOrZero(x), UnitOrZero(y), UnitOrZero(d));
}

template <class Writer>
void WriteFrame(Writer& writer, const WorldCoords& frame)
{
    writer.WriteVec3(frame.GetXAxis());
    writer.WriteVec3(frame.GetYAxis());
    writer.WriteVec3(frame.GetZAxis());
    frame.GetOrigin().Write(writer);
}

} // namespace

void WorldCoords::ClearRotation()
{
    xAxis_ = {1.0f, 0.0f, 0.0f};
    yAxis_ = {0.0f, 1.0f, 0.0f};
    zAxis_ = {0.0f, 0.0f, 1.0f};
}

void WorldCoords::Orthonormalize()
{
    xAxis_ = UnitOrZero(xAxis_);
    // Each axis loses its components along the already normalised earlier axes. If x is zero,
    // nothing is removed from y or z.
    yAxis_ = UnitOrZero(yAxis_ - xAxis_ * Dot(yAxis_, xAxis_));
    zAxis_ = UnitOrZero(zAxis_ - xAxis_ * Dot(zAxis_, xAxis_) - yAxis_ * Dot(zAxis_, yAxis_));
}

WorldCoords WorldCoords::LookAt(const WorldVec3& eye, const WorldVec3& target, const Vec3& up)
{
    return LookAlong(eye, target - eye, up);
}

WorldCoords WorldCoords::LookAtNoLean(const WorldVec3& eye, const WorldVec3& target, const Vec3& up)
{
    Vec3 d = target - eye;
    // Dropping the vertical part keeps the view level. A target straight above or below the eye
    // leaves d zero, so every axis comes out zero.
    d.y = 0.0f;
    return LookAlong(eye, d, up);
}

WorldCoords WorldCoords::RotateAroundPoint(const WorldCoords& frame, const WorldVec3& pivot, const Vec3& axis,
                                           float angle)
{
    const Coords rotation = Coords::Rotation(axis, angle);
    // The pivot-to-origin offset is turned by the same rotation as the axes.
    const Vec3 arm = rotation.TransformVector(frame.origin_ - pivot);
    // Only the axes of this product are kept; its origin is replaced just below.
    WorldCoords result = frame * rotation;
    WorldVec3 origin = pivot;
    origin.Translate(arm, false);
    result.origin_ = origin;
    return result;
}

void WorldCoords::Read(BinaryReader& reader)
{
    const Vec3 x = reader.ReadVec3();
    const Vec3 y = reader.ReadVec3();
    const Vec3 z = reader.ReadVec3();
    // Parsing into locals means a failed read leaves the whole frame unchanged.
    WorldVec3 origin = origin_;
    origin.Read(reader);
    if (reader.HasFailed())
        return;
    xAxis_ = x;
    yAxis_ = y;
    zAxis_ = z;
    origin_ = origin;
}

void WorldCoords::Write(BinaryWriter& writer) const
{
    WriteFrame(writer, *this);
}

void WorldCoords::Write(ChunkedBinaryWriter& writer) const
{
    WriteFrame(writer, *this);
}

WorldCoords operator*(const WorldCoords& w, const Coords& c)
{
    // c's origin goes through w's axes and is then offset by w's origin, all in w's region.
    const WorldVec3 origin(w.GetRegion(), w.TransformVector(c.origin) + w.GetOrigin().GetRegionPosition());
    return WorldCoords(origin, w.TransformVector(c.xAxis), w.TransformVector(c.yAxis), w.TransformVector(c.zAxis));
}

bool operator==(const WorldCoords& a, const WorldCoords& b)
{
    return a.GetXAxis() == b.GetXAxis() && a.GetYAxis() == b.GetYAxis() && a.GetZAxis() == b.GetZAxis() &&
           a.GetOrigin() == b.GetOrigin();
}

WorldCoords Lerp(const WorldCoords& a, const WorldCoords& b, float t)
{
    const Quaternion qa = Quaternion::FromRotation(a.GetRegionCoords());
    const Quaternion qb = Quaternion::FromRotation(b.GetRegionCoords());
    const float dot = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    // q and -q are the same rotation, so a negative dot flips a's weight to take the shorter path.
    // For example, t = 0.25 with dot -0.3 gives a weight of -0.75.
    const float wa = dot < 0.0f ? -(1.0f - t) : 1.0f - t;
    Quaternion q(wa * qa.x + t * qb.x, wa * qa.y + t * qb.y, wa * qa.z + t * qb.z, wa * qa.w + t * qb.w);
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero-length blend is left as it is rather than divided by zero.
    if (length > 0.0f)
        q = Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
    // Only the axes of this Coords are used; the origin comes from interpolating the two points.
    const Coords axes = Coords::FromQuaternion(Vec3(), q);
    return WorldCoords(Lerp(a.GetOrigin(), b.GetOrigin(), t), axes.xAxis, axes.yAxis, axes.zAxis);
}

} // namespace GAME
