/*
 * Implements the pose as a name-keyed hash table of affine parts. GetCoords and SetBoneCoords
 * convert between those parts and coordinate frames. Blend merges two poses through Interpolate,
 * which moves translation and scale linearly and quaternions by Slerp. ReadData and WriteData give
 * the binary form, with each quaternion squeezed into one byte per component by PackQuaternion and
 * UnpackQuaternion. Every insertion goes through SetBone, so the table's limits apply to each of
 * these paths.
 */
#include "graphics/anim/SkeletalPose.h"

#include "core/math/Mat3.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <algorithm>
#include <cmath>

namespace GAME {

SkeletalPose::AffineParts SkeletalPose::GetBone(const Name& bone) const
{
    // Returned by value, so a bone the pose lacks yields a copy of the default-constructed parts,
    // never a reference into the table.
    static const AffineParts identity;
    return bones_.Get(bone, identity);
}

void SkeletalPose::SetBone(const Name& bone, const AffineParts& parts)
{
    bones_.Insert(bone, parts);
}

Coords SkeletalPose::GetCoords(const AffineParts& parts)
{
    Mat3 scale = Mat3::FromQuaternion(parts.scaleOrientation);
    // Scales row i of the scale-orientation matrix by scale component i. For example, scale (2, 1,
    // 1) doubles only row 0.
    for (int column = 0; column < 3; ++column) {
        scale.At(0, column) *= parts.scale.x;
        scale.At(1, column) *= parts.scale.y;
        scale.At(2, column) *= parts.scale.z;
    }
    return Coords::FromMat3(parts.translation, Mat3::FromQuaternion(parts.rotation) * scale);
}

Coords SkeletalPose::GetBoneCoords(const Name& bone) const
{
    const int index = bones_.Find(bone);
    return index >= 0 ? GetCoords(bones_.GetSlot(index).value) : Coords();
}

void SkeletalPose::SetBoneCoords(const Name& bone, const Coords& coords)
{
    Coords axes = coords;
    AffineParts parts;
    // The mirroring flip is kept in the scale rather than the rotation, because a mirrored frame
    // cannot be turned into a quaternion; negating y first makes the axes a proper rotation.
    if (axes.IsMirrored()) {
        axes.yAxis = -axes.yAxis;
        parts.scale = {1.0f, -1.0f, 1.0f};
    }
    axes.Orthonormalize();
    parts.translation = coords.origin;
    parts.rotation = Quaternion::FromRotation(axes);
    SetBone(bone, parts);
}

void SkeletalPose::Add(const SkeletalPose& other)
{
    // A bone already present is overwritten with the other pose's parts.
    for (int i = other.Begin(); i != End(); i = other.Next(i))
        SetBone(other.GetBoneName(i), other.GetBoneParts(i));
}

void SkeletalPose::Blend(const SkeletalPose& other, float weight)
{
    for (int i = other.Begin(); i != End(); i = other.Next(i)) {
        const Name& bone = other.GetBoneName(i);
        // A bone this pose lacks starts from GetBone's default parts, so a weight of 0 still
        // inserts it.
        SetBone(bone, Interpolate(GetBone(bone), other.GetBoneParts(i), weight));
    }
}

Quaternion SkeletalPose::Slerp(const Quaternion& a, const Quaternion& b, float t)
{
    // A negative dot product means b is nearer as -b. Flipping the sign of b's weight takes the
    // shorter arc, since q and -q are the same rotation.
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float sign = 1.0f;
    if (c < 0.0f) {
        c = -c;
        sign = -1.0f;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Near-equal quaternions would divide by sin(angle) close to zero, so linear weights are kept
    // instead. For example, with c = 0 and t = 0.5, angle = pi/2 and both weights are sin(pi/4) /
    // 1, about 0.707.
    if (c < 1.0f - 0.0001f) {
        const float angle = std::acos(c);
        const float inverseSine = 1.0f / std::sin(angle);
        wa = std::sin((1.0f - t) * angle) * inverseSine;
        wb = std::sin(t * angle) * inverseSine;
    }
    wb *= sign;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

SkeletalPose::AffineParts SkeletalPose::Interpolate(const AffineParts& a, const AffineParts& b, float t)
{
    AffineParts result;
    result.translation = LerpVec3(a.translation, b.translation, t);
    result.rotation = Slerp(a.rotation, b.rotation, t);
    result.scale = LerpVec3(a.scale, b.scale, t);
    result.scaleOrientation = Slerp(a.scaleOrientation, b.scaleOrientation, t);
    return result;
}

std::uint32_t SkeletalPose::PackQuaternion(const Quaternion& q)
{
    const auto pack = [](float c) {
        // Maps -1..1 onto 0..255 and truncates. For example, c = 0 gives 127.5, which packs to 127
        // and unpacks to about -0.004.
        const float scaled = (c + 1.0f) * 127.5f;
        // NaN and values outside -1..1 would not fit the byte.
        if (!(scaled > 0.0f))
            return 0u;
        // Clamps the top of the range, so 1 packs to 255.
        return static_cast<std::uint32_t>(std::min(scaled, 255.0f));
    };
    return pack(q.x) | pack(q.y) << 8 | pack(q.z) << 16 | pack(q.w) << 24;
}

Quaternion SkeletalPose::UnpackQuaternion(std::uint32_t packed)
{
    const auto unpack = [packed](int shift) {
        return static_cast<float>((packed >> shift) & 0xFFu) * 0.007843138f - 1.0f;
    };
    return {unpack(0), unpack(8), unpack(16), unpack(24)};
}

bool SkeletalPose::ReadData(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    const bool full = reader.ReadBool();
    // The size is computed in 64 bits so a huge count times 48 cannot wrap. The size is checked
    // before the loop so a short stream sets no bone at all.
    const std::uint64_t bytes = std::uint64_t(count) * (full ? kFullRecordBytes : kCompactRecordBytes);
    if (reader.HasFailed() || bytes > reader.GetRemaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned int words[4];
        for (unsigned int& word : words)
            word = reader.ReadUInt32();
        Name bone;
        bone.SetDigest(words);
        AffineParts parts;
        parts.translation = reader.ReadVec3();
        parts.rotation = UnpackQuaternion(reader.ReadUInt32());
        if (full) {
            parts.scale = reader.ReadVec3();
            parts.scaleOrientation = UnpackQuaternion(reader.ReadUInt32());
        } else {
            // A compact record leaves scale at its default (1, 1, 1).
            parts.scaleOrientation = {0.0f, 0.0f, 0.0f, 0.0f};
        }
        SetBone(bone, parts);
    }
    return !reader.HasFailed();
}

void SkeletalPose::WriteData(BinaryWriter& writer, bool full) const
{
    // The count must be written before the records, so the table is walked once just to count.
    std::uint32_t count = 0;
    for (int i = Begin(); i != End(); i = Next(i))
        ++count;
    writer.WriteUInt32(count);
    writer.WriteBool(full);
    for (int i = Begin(); i != End(); i = Next(i)) {
        for (int word = 0; word < 4; ++word)
            writer.WriteUInt32(GetBoneName(i).GetDigest()[word]);
        const AffineParts& parts = GetBoneParts(i);
        writer.WriteVec3(parts.translation);
        writer.WriteUInt32(PackQuaternion(parts.rotation));
        if (full) {
            writer.WriteVec3(parts.scale);
            writer.WriteUInt32(PackQuaternion(parts.scaleOrientation));
        }
    }
}

} // namespace GAME
