#pragma once

#include "core/math/IntVec3.h"
#include "graphics/DirtyRect.h"
#include "terrain/Terrain.h"

#include <vector>

namespace GAME::TestSupport {

// The samples a terrain brush marks, each a one-sample rectangle of its own: the rows z = 2 to 12
// of a 64 x 64 terrain, every other sample of each (no two touch, so the editing pass notes each
// apart), at most 357 of them. (x, 0, z) each.
inline std::vector<IntVec3> BrushSamples(int count)
{
    std::vector<IntVec3> samples;
    for (int z = 2; z <= 12; ++z)
        for (int x = z % 2; x <= 64 && int(samples.size()) < count; x += 2)
            samples.emplace_back(x, 0, z);
    return samples;
}

// Sets the samples to the height, each its own rectangle, and runs the editing pass; false when
// the terrain refused a height.
inline bool Brush(Terrain& terrain, const std::vector<IntVec3>& samples, float height)
{
    for (const IntVec3& sample : samples) {
        if (!terrain.SetBaseHeight(unsigned(sample.x), unsigned(sample.z), height))
            return false;
        terrain.AddDirtyRect(DirtyRect(sample.x, sample.z, 1, 1));
    }
    terrain.ProcessDirtyRects();
    return true;
}

} // namespace GAME::TestSupport
