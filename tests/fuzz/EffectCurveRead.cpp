// Arbitrary bytes as a stored curve. Reading stays within the data, keeps the domain and the
// range positive and finite, a curve that reads has only finite points, and it writes what it
// read.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/effects/CurveData.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> input(data, data + size);
    GAME::CurveData curve;
    GAME::BinaryReader reader(input.data(), input.size());
    const bool read = curve.BinaryRead(reader);
    if (!(curve.GetDomain() > 0.0f) || !std::isfinite(curve.GetDomain()) || !(curve.GetRange() > 0.0f) ||
        !std::isfinite(curve.GetRange()))
        std::abort();
    // Evaluation is safe on whatever was read.
    for (const float t : {-1.0f, 0.0f, 0.5f, 3.0f, 1e6f})
        (void)curve.GetY(t), (void)curve.GetYFast(t);
    if (!read)
        return 0;
    for (const GAME::Vec2& point : curve.GetPointList()) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            std::abort();
    }
    GAME::BinaryWriter writer;
    curve.BinaryWrite(writer);
    // Refused scales are written as the kept ones and a count below 1 as 0: the points match.
    const std::size_t used = reader.Tell();
    if (writer.GetSize() != used || std::memcmp(writer.GetBuffer() + 12, input.data() + 12, used - 12) != 0)
        std::abort();
    return 0;
}
