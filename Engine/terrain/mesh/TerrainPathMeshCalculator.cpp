#include "terrain/mesh/TerrainPathMeshCalculator.h"

namespace GAME {

void TerrainPathMeshCalculator::CreateNavigationMesh(const std::vector<Region*>& /*regions*/,
                                                     const IntABBox& /*box*/,
                                                     std::vector<PathFace>& /*faces*/) const
{
}

} // namespace GAME
