#pragma once

#include "core/math/Vec2.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <cmath>

namespace GAME {

// The unit vector along v; the zero vector for a zero v (curves may have no direction).
inline Vec2 UnitOrZero(const Vec2& v)
{
    const float length = std::sqrt(v.LengthSquared());
    return length > 0.0f ? v * (1.0f / length) : Vec2();
}

// One point of a water curve in the X-Z plane (Vec2 y is Z): its position, the offset to its
// outgoing Bezier handle (the incoming handle is the position less it), the unit normal of that
// tangent and the half-width of the river or shore band there. Plain value, any thread.
struct ControlPoint {
    // A point's record: the seven values, then zeros up to 64 bytes.
    static constexpr unsigned int kRecordSize = 64;
    static constexpr unsigned int kValueBytes = 28;

    Vec2 position;
    Vec2 tangent;
    Vec2 normal;
    float width = 0.0f;

    // The unit (-tangent z, tangent x); a zero tangent gives a zero normal.
    static Vec2 NormalOf(const Vec2& tangent) { return UnitOrZero(Vec2(-tangent.y, tangent.x)); }
    void UpdateNormal() { normal = NormalOf(tangent); }

    void Read(BinaryReader& reader)
    {
        position.x = reader.ReadFloat();
        position.y = reader.ReadFloat();
        tangent.x = reader.ReadFloat();
        tangent.y = reader.ReadFloat();
        normal.x = reader.ReadFloat();
        normal.y = reader.ReadFloat();
        width = reader.ReadFloat();
        unsigned char unused[kRecordSize - kValueBytes];
        reader.ReadBytes(unused, sizeof(unused));
    }
    void Write(BinaryWriter& writer) const
    {
        const float values[7] = {position.x, position.y, tangent.x, tangent.y, normal.x, normal.y, width};
        for (float value : values)
            writer.WriteFloat(value);
        const unsigned char zeros[kRecordSize - kValueBytes] = {};
        writer.WriteBytes(zeros, sizeof(zeros));
    }
};

} // namespace GAME
