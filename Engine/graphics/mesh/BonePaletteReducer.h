#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <span>
#include <vector>

namespace GAME {

class MeshSkeleton;

// Shortens the bone palettes of face sets to what the device draws in one call. A palette longer
// than the limit has its leaf bones (then bones one level up, then two) folded into their
// parents where the parent is in the same palette, until it fits or nothing more folds; the
// vertices of the face set are rewritten to name the new slots (their weights stay). Runs on the
// thread that loads the mesh.
class GAME_API BonePaletteReducer {
public:
    // What one face set gives: its palette (rewritten in place) and its faces.
    struct FaceSet {
        std::vector<std::uint32_t>* palette;
        std::uint32_t firstFace;
        std::uint32_t faceCount;
    };

    // `vertices` is the vertex data (stride bytes a vertex) whose four bytes at `boneIndexOffset`
    // are palette slots; `indices` three a face. Slots past the old palette and indices past the
    // vertices stay as they are. The face ranges and palette bones must lie within the indices
    // and the skeleton (the mesh reader checks them).
    static void Reduce(std::span<FaceSet> faceSets, const MeshSkeleton& skeleton, std::span<std::uint8_t> vertices,
                       std::uint32_t stride, std::uint32_t boneIndexOffset, std::span<const std::uint16_t> indices,
                       std::size_t limit);
};

} // namespace GAME
