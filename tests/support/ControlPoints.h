#pragma once

#include "core/math/Vec2.h"
#include "terrain/water/ControlPoint.h"

namespace GAME::TestSupport {

// A control point of a river or shore at (x, z) with its tangent and width, its normal derived.
inline ControlPoint MakeControlPoint(float x, float z, float tangentX, float tangentZ, float width)
{
    ControlPoint point;
    point.position = Vec2(x, z);
    point.tangent = Vec2(tangentX, tangentZ);
    point.width = width;
    point.UpdateNormal();
    return point;
}

} // namespace GAME::TestSupport
