#include "core/collision/RigidBodyDescription.h"

#include <algorithm>
#include <cmath>

namespace GAME {

void RigidBodyDescription::GetRotationAngles(Vec3& angles, const Coords& from, const Coords& to)
{
    // Column j of the turn is axis j of `to` in `from`'s frame.
    const Coords turn = from.Inverse() * to;
    const float sineY = std::clamp(-turn.xAxis.z, -1.0f, 1.0f);
    angles.y = std::asin(sineY);
    // Near a quarter turn about y only the difference of the x and z angles is known.
    if (std::fabs(sineY) > 0.99999f) {
        angles.x = 0.0f;
        angles.z = std::atan2(-turn.yAxis.x, turn.yAxis.y);
        return;
    }
    angles.x = std::atan2(turn.yAxis.z, turn.zAxis.z);
    angles.z = std::atan2(turn.xAxis.y, turn.xAxis.x);
}

} // namespace GAME
