#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"
#include "graphics/NameHashTable.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// The pose of a skeleton at one moment: each bone's local transform, by bone name, split into
// affine parts. Animations fill poses, mesh instances keep and blend them, meshes turn them into
// bone frames, and entities save and send them in the binary form below.
//
// Binary form (little-endian): u32 bone count n, a 4-byte flag (0 compact), then n records of
// the bone's 16-byte name digest, its translation (three floats) and its rotation packed in one
// word (bytes x, y, z, w from the lowest; a byte b stands for b * 2/255 - 1); a full record adds
// the scale (three floats) and the packed scale orientation. A compact record reads back with
// unit scale and a zero scale orientation, which acts as none.
//
// One thread at a time.
class GAME_API SkeletalPose {
public:
    static constexpr std::uint32_t kCompactRecordBytes = 32;
    static constexpr std::uint32_t kFullRecordBytes = 48;

    struct AffineParts {
        Vec3 translation;
        Quaternion rotation;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        Quaternion scaleOrientation;

        bool operator==(const AffineParts&) const = default;
    };

    bool IsEmpty() const { return bones_.IsEmpty(); }
    bool ContainsBone(const Name& bone) const { return bones_.Find(bone) >= 0; }
    // The identity parts for a bone the pose lacks.
    AffineParts GetBone(const Name& bone) const;
    // Inserts the bone or replaces its parts. A pose holds at most 251 bones; the null name is
    // no bone.
    void SetBone(const Name& bone, const AffineParts& parts);
    // The bone's local frame: translation as origin, axes the columns of R x S, R being the
    // rotation and S the scale orientation's matrix with row i scaled by scale component i.
    Coords GetBoneCoords(const Name& bone) const;
    // Splits a frame into parts: a mirrored frame gets its y axis negated and the scale
    // (1, -1, 1); the axes are made orthonormal; no scale orientation.
    void SetBoneCoords(const Name& bone, const Coords& coords);

    // Sets every bone of the other pose into this one.
    void Add(const SkeletalPose& other);
    // Each bone of the other pose becomes the interpolation from this pose's parts (the identity
    // parts when absent) to the other's; bones only in this pose stay.
    void Blend(const SkeletalPose& other, float weight);

    // Adds the bones of the binary form to the pose. False, with nothing set, when the reader
    // does not hold every record the count announces.
    bool ReadData(BinaryReader& reader);
    // Every bone in table order.
    void WriteData(BinaryWriter& writer, bool full) const;

    // Translation and scale linearly, both quaternions by Slerp.
    static AffineParts Interpolate(const AffineParts& a, const AffineParts& b, float t);
    // Great-arc interpolation along the shorter arc; linear weights when the two are within
    // 0.0001 of each other; not renormalised.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Coords GetCoords(const AffineParts& parts);
    // Components outside -1..1 are clamped.
    static std::uint32_t PackQuaternion(const Quaternion& q);
    static Quaternion UnpackQuaternion(std::uint32_t packed);

    // The bones in table order, for iteration: Begin, then Next until End.
    int Begin() const { return bones_.Begin(); }
    int Next(int index) const { return bones_.Next(index); }
    static constexpr int End() { return NameHashTable<AffineParts>::kEnd; }
    const Name& GetBoneName(int index) const { return bones_.GetSlot(index).key; }
    const AffineParts& GetBoneParts(int index) const { return bones_.GetSlot(index).value; }

private:
    NameHashTable<AffineParts> bones_;
};

} // namespace GAME
