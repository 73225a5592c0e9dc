#include "terrain/grid/GridPathMeshCalculator.h"

namespace GAME {

void GridPathMeshCalculator::CreateNavigationMesh(const std::vector<Region*>& /*regions*/,
                                                  const IntABBox& /*box*/,
                                                  std::vector<PathFace>& /*faces*/) const
{
}

} // namespace GAME
