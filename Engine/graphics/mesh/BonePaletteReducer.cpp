/*
 * Shortens bone palettes that are longer than a limit and renumbers the vertex bone indices to
 * match. FoldPalette picks which palette bones merge into their parents and returns, for each old
 * slot, its slot in the shortened palette. Reduce calls it for each long face set, then rewrites
 * the four bone-index bytes of every vertex that set's triangles reach, using that table.
 */
#include "graphics/mesh/BonePaletteReducer.h"

#include "graphics/mesh/MeshSkeleton.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr int kFoldedDepths = 3;
constexpr int kResolvePasses = 10;
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

// One old palette slot: its bone, the bone it merges into (itself when kept), and its index in the
// shortened palette.
struct Slot {
    std::uint32_t bone;
    std::uint32_t target;
    std::uint32_t newSlot = kNoSlot;
};

// Folds the palette and answers, for each old slot, the slot it becomes.
std::vector<Slot> FoldPalette(std::vector<std::uint32_t>& palette, const MeshSkeleton& skeleton, std::size_t limit)
{
    std::vector<Slot> slots;
    slots.reserve(palette.size());
    for (const std::uint32_t bone : palette)
        slots.push_back({bone, bone});
    const auto inPalette = [&](int bone) {
        return bone >= 0 && std::find(palette.begin(), palette.end(), static_cast<std::uint32_t>(bone)) != palette.end();
    };
    // Reduce only passes palettes longer than limit, so this subtraction cannot wrap. Example: 5
    // bones with limit 3 leave 2 folds to make, and the loops stop as soon as both are made.
    std::size_t excess = palette.size() - limit;
    for (int depth = 0; depth < kFoldedDepths && excess > 0; ++depth) {
        for (Slot& slot : slots) {
            if (excess == 0)
                break;
            const MeshSkeleton::Bone& bone = skeleton.GetBone(slot.bone);
            // A bone folds only into a parent that is also in the palette; a parent below 0 counts
            // as absent. If too few bones qualify within the three depths, the palette stays
            // longer than limit.
            if (bone.depth == depth && inPalette(bone.parent)) {
                slot.target = static_cast<std::uint32_t>(bone.parent);
                --excess;
            }
        }
    }

    // Kept bones keep their order. Example: [A, B, C] with B folded into A becomes [A, C]. A takes
    // slot 0, C takes slot 1, and the pass below gives B A's slot 0.
    palette.clear();
    for (Slot& slot : slots) {
        if (slot.target == slot.bone) {
            slot.newSlot = static_cast<std::uint32_t>(palette.size());
            palette.push_back(slot.bone);
        }
    }
    // A folded bone goes where its target went; a target folded itself takes another pass.
    for (int pass = 0; pass < kResolvePasses; ++pass) {
        bool unresolved = false;
        for (Slot& slot : slots) {
            if (slot.newSlot != kNoSlot)
                continue;
            const auto target = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.bone == slot.target; });
            if (target != slots.end() && target->newSlot != kNoSlot)
                slot.newSlot = target->newSlot;
            else
                unresolved = true;
        }
        if (!unresolved)
            break;
    }
    // Whatever is still open names the first slot rather than one past the palette.
    for (Slot& slot : slots) {
        if (slot.newSlot == kNoSlot)
            slot.newSlot = 0;
    }
    return slots;
}

} // namespace

void BonePaletteReducer::Reduce(std::span<FaceSet> faceSets, const MeshSkeleton& skeleton,
                                std::span<std::uint8_t> vertices, std::uint32_t stride, std::uint32_t boneIndexOffset,
                                std::span<const std::uint16_t> indices, std::size_t limit)
{
    // Rejects a layout in which the four bone-index bytes would run past the end of a vertex.
    if (stride == 0 || std::uint64_t(boneIndexOffset) + 4 > stride)
        return;
    const std::size_t vertexCount = vertices.size() / stride;
    std::vector<bool> rewritten;
    for (FaceSet& faceSet : faceSets) {
        std::vector<std::uint32_t>& palette = *faceSet.palette;
        if (palette.size() <= limit)
            continue;
        const std::size_t oldSize = palette.size();
        const std::vector<Slot> slots = FoldPalette(palette, skeleton, limit);

        // Reset for each face set. Within one set a vertex is remapped only once, because a second
        // pass would map an already new slot again.
        rewritten.assign(vertexCount, false);
        const std::uint64_t first = std::uint64_t(faceSet.firstFace) * 3;
        const std::uint64_t end = std::min<std::uint64_t>(first + std::uint64_t(faceSet.faceCount) * 3, indices.size());
        for (std::uint64_t i = first; i < end; ++i) {
            const std::uint16_t vertex = indices[i];
            if (vertex >= vertexCount || rewritten[vertex])
                continue;
            rewritten[vertex] = true;
            std::uint8_t* boneIndices = vertices.data() + std::size_t(vertex) * stride + boneIndexOffset;
            for (int k = 0; k < 4; ++k) {
                // A byte naming a slot beyond the old palette, or whose new slot does not fit in a
                // byte, is left as it is.
                if (boneIndices[k] < oldSize && slots[boneIndices[k]].newSlot <= 0xFF)
                    boneIndices[k] = static_cast<std::uint8_t>(slots[boneIndices[k]].newSlot);
            }
        }
    }
}

} // namespace GAME
