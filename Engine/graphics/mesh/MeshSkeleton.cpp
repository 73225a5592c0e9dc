/*
 * Turns the bone records of a mesh file into a skeleton and answers pose queries on it. Build
 * copies the records, gives each child its parent from the parent's child run, and orders the
 * bones top-down from the roots. It then derives bind frames, their inverses and depths along that
 * order, and clears everything on any bad link. GetAbsCoords walks from a bone up through its
 * parents. GetSkinningMatrices reuses the top-down order so that each parent's object frame is
 * ready before its children read it.
 */
#include "graphics/mesh/MeshSkeleton.h"

#include "graphics/anim/SkeletalPose.h"

namespace GAME {

bool MeshSkeleton::Build(const std::vector<BoneRecord>& records)
{
    Clear();
    const std::uint64_t count = records.size();
    bones_.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        Bone& bone = bones_[i];
        bone.nameText = records[i].name;
        bone.name = Name::Create(bone.nameText.c_str());
        bone.relative = records[i].relative;
        bone.firstChild = records[i].firstChild;
        bone.childCount = records[i].childCount;
    }
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const Bone& bone = bones_[i];
        if (bone.childCount == 0)
            continue;
        // Summed in 64 bits so a large firstChild cannot wrap past the check; e.g. firstChild
        // 0xFFFFFFFF with childCount 2 is refused instead of wrapping to 1.
        if (std::uint64_t(bone.firstChild) + bone.childCount > count) {
            Clear();
            return false;
        }
        for (std::uint32_t child = bone.firstChild; child < bone.firstChild + bone.childCount; ++child) {
            // A parent already set means two runs share this child, and child == i makes a bone
            // its own child; either way Build refuses rather than overwrite the parent.
            if (bones_[child].parent != -1 || child == i) {
                Clear();
                return false;
            }
            bones_[child].parent = static_cast<int>(i);
        }
    }

    // Level by level from the roots; a bone never reached lies on a cycle of parents.
    for (std::uint32_t i = 0; i < bones_.size(); ++i) {
        if (bones_[i].parent == -1)
            topDown_.push_back(i);
    }
    // topDown_ grows while it is walked, so each pushed child is visited in turn; a bone lies in
    // at most one child run and roots in none, so no bone is pushed twice.
    for (std::size_t next = 0; next < topDown_.size(); ++next) {
        const Bone& bone = bones_[topDown_[next]];
        for (std::uint32_t child = bone.firstChild; child < bone.firstChild + bone.childCount; ++child)
            topDown_.push_back(child);
    }
    // Bones on a cycle have parents but no root leads to them, so they are never pushed; e.g. two
    // bones that are each other's only child leave topDown_ empty, 0 against 2.
    if (topDown_.size() != bones_.size()) {
        Clear();
        return false;
    }

    for (const std::uint32_t index : topDown_) {
        Bone& bone = bones_[index];
        // The parent's absolute frame is already set because topDown_ lists the parent earlier.
        bone.absolute = bone.parent == -1 ? bone.relative : bones_[bone.parent].absolute * bone.relative;
        bone.inverseAbsolute = bone.absolute.Inverse();
    }
    // In reverse, children come before parents, so a bone's depth is final before it raises its
    // parent's; e.g. a chain root-a-b gives b 0, a 1 and root 2.
    for (auto index = topDown_.rbegin(); index != topDown_.rend(); ++index) {
        Bone& bone = bones_[*index];
        if (bone.parent != -1 && bones_[bone.parent].depth < bone.depth + 1)
            bones_[bone.parent].depth = bone.depth + 1;
    }
    for (std::size_t i = 0; i < bones_.size(); ++i)
        table_.Insert(bones_[i].name, static_cast<int>(i));
    return true;
}

void MeshSkeleton::Clear()
{
    bones_.clear();
    topDown_.clear();
    table_.Clear();
}

Name MeshSkeleton::GetRootBone() const
{
    for (const Bone& bone : bones_) {
        if (bone.parent == -1)
            return bone.name;
    }
    return Name();
}

Coords MeshSkeleton::GetAbsCoords(const SkeletalPose& pose, int bone) const
{
    // The default frame is returned unchanged when the index is out of range from the start.
    Coords frame;
    // Build refused cycles; the step count bounds the walk all the same.
    for (std::size_t steps = 0; bone >= 0 && static_cast<std::size_t>(bone) < bones_.size() && steps < bones_.size();
         ++steps) {
        const Bone& current = bones_[bone];
        // Each step puts the next parent's posed local frame on the left, so after the walk frame
        // is root times each level down to the bone.
        frame = (current.relative * pose.GetBoneCoords(current.name)) * frame;
        bone = current.parent;
    }
    return frame;
}

void MeshSkeleton::GetSkinningMatrices(const SkeletalPose& pose, Coords* out, const MeshSkeleton* other,
                                       const SkeletalPose* otherPose) const
{
    // Object frames first, parents before children, then each times its inverse bind frame.
    for (const std::uint32_t index : topDown_) {
        const Bone& bone = bones_[index];
        if (bone.parent != -1) {
            // The parent comes earlier in topDown_, so out[bone.parent] already holds its posed
            // object frame.
            out[index] = out[bone.parent] * (bone.relative * pose.GetBoneCoords(bone.name));
            continue;
        }
        // Only root bones look up a namesake; with one, the root takes the other skeleton's posed
        // object frame, and its whole hierarchy follows from there.
        const int namesake = other != nullptr && otherPose != nullptr ? other->GetBoneIndex(bone.name) : -1;
        out[index] = namesake >= 0 ? other->GetAbsCoords(*otherPose, namesake)
                                   : bone.relative * pose.GetBoneCoords(bone.name);
    }
    // A second pass, because during the first pass children must read their parents' object frames
    // before the inverse bind frame is applied.
    for (std::size_t i = 0; i < bones_.size(); ++i)
        out[i] = out[i] * bones_[i].inverseAbsolute;
}

} // namespace GAME
