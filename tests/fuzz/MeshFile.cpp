// Arbitrary bytes as a mesh file: reading never leaves the bytes given nor allocates more than
// they describe, and what it accepts is sound: every index names a vertex, every face range lies
// within the faces, every palette and hit box names a bone, the bones form a tree whose queries
// end, and folding the palettes stays within the vertices.
#include "graphics/anim/SkeletalPose.h"
#include "graphics/mesh/BonePaletteReducer.h"
#include "graphics/mesh/MeshFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::MeshFile file;
    if (!file.Read(data, size, "fuzz.msh"))
        return 0;
    for (std::uint64_t i = 0; i < std::uint64_t(file.faceCount) * 3; ++i)
        if (GAME::MeshFile::IndexAt(file.indexData, static_cast<std::size_t>(i)) >= file.vertexCount)
            std::abort();
    if (file.vertexData.size() != std::size_t(file.vertexCount) * file.stride || file.sections.empty())
        std::abort();

    const GAME::MeshSkeleton& skeleton = file.skeleton;
    GAME::SkeletalPose pose;
    std::vector<GAME::Coords> skin(skeleton.GetNumBones());
    for (std::size_t i = 0; i < skeleton.GetNumBones(); ++i)
        (void)skeleton.GetAbsCoords(pose, static_cast<int>(i));
    if (!skin.empty())
        skeleton.GetSkinningMatrices(pose, skin.data());

    if (file.boneIndexOffset) {
        std::vector<std::uint8_t> vertices(file.vertexData.begin(), file.vertexData.end());
        std::vector<std::uint16_t> indices;
        for (std::uint64_t i = 0; i < std::uint64_t(file.faceCount) * 3; ++i)
            indices.push_back(GAME::MeshFile::IndexAt(file.indexData, static_cast<std::size_t>(i)));
        std::vector<GAME::BonePaletteReducer::FaceSet> sets;
        for (GAME::MeshFile::FaceSet& faceSet : file.faceSets)
            sets.push_back({&faceSet.palette, faceSet.firstFace, faceSet.faceCount});
        GAME::BonePaletteReducer::Reduce(sets, skeleton, vertices, file.stride, *file.boneIndexOffset, indices, 2);
    }
    return 0;
}
