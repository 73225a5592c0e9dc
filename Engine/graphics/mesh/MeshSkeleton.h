#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/objects/Name.h"
#include "graphics/NameHashTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class SkeletalPose;

// The bones of a mesh: each bone's frame relative to its parent, its children as one run of
// consecutive bones, and what follows from them (parent, depth, bind frame in object space), with
// a table from bone name to index. Answers where the bones are under a pose.
//
// Built once by the loader's thread and read-only afterwards; the queries only read it.
class GAME_API MeshSkeleton {
public:
    // A bone as a mesh file gives it.
    struct BoneRecord {
        std::string name;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        Coords relative;
    };

    struct Bone {
        Name name;
        std::string nameText;
        Coords relative;         // to the parent
        Coords absolute;         // in object space, in the bind pose
        Coords inverseAbsolute;  // its inverse, for skinning
        int parent = -1;
        std::uint32_t childCount = 0;
        std::uint32_t firstChild = 0;
        int depth = 0; // levels below the bone: 0 for a leaf
    };

    // Makes the skeleton of the records. False, leaving it empty, when a child run leaves the
    // bones, a bone is the child of two bones (or of itself), or parents form a cycle.
    bool Build(const std::vector<BoneRecord>& records);
    void Clear();

    std::size_t GetNumBones() const { return bones_.size(); }
    const Bone& GetBone(std::size_t index) const { return bones_[index]; }
    // -1 for a name that is no bone.
    int GetBoneIndex(const Name& name) const { return table_.Get(name, -1); }
    // The name of the first bone without a parent; the null name without bones.
    Name GetRootBone() const;

    // The bone's frame in object space under the pose; identity for an index out of range.
    Coords GetAbsCoords(const SkeletalPose& pose, int bone) const;
    // The skinning matrix of every bone (object frame under the pose times the inverse bind
    // frame) into out, which holds one per bone. With another skeleton, each root bone that has a
    // namesake there follows that bone's object frame under the other pose.
    void GetSkinningMatrices(const SkeletalPose& pose, Coords* out, const MeshSkeleton* other = nullptr,
                             const SkeletalPose* otherPose = nullptr) const;

private:
    std::vector<Bone> bones_;
    // Every bone after its parent: roots first, then level by level.
    std::vector<std::uint32_t> topDown_;
    NameHashTable<int> table_;
};

} // namespace GAME
