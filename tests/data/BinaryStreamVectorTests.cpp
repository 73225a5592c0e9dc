/*
 * Round-trips a Vec3, a Coords frame and a UniqueId through BinaryWriter and BinaryReader. It then
 * reads single fields at fixed offsets to pin down the layout: the frame is 48 bytes and starts
 * with its x axis.
 */
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(BinaryStreams, VectorsFramesAndIdsRoundTripInTheirLayout)
{
    const Vec3 vector(1.5f, -2.0f, 3.25f);
    Coords frame = Coords::Translation(Vec3(7, 8, 9));
    frame.xAxis = Vec3(0, 1, 0);
    frame.yAxis = Vec3(-1, 0, 0);
    const UniqueId id(1, 2, 3, 4);

    BinaryWriter writer;
    writer.WriteVec3(vector);
    writer.WriteCoords(frame);
    writer.WriteUniqueId(id);
    EXPECT_EQ(writer.GetSize(), 12u + 48u + 16u);

    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    EXPECT_EQ(reader.ReadVec3(), vector);
    EXPECT_EQ(reader.ReadCoords(), frame);
    EXPECT_EQ(reader.ReadUniqueId(), id);
    EXPECT_FALSE(reader.HasFailed());

    BinaryReader layout(writer.GetBuffer(), writer.GetSize());
    layout.Seek(12);
    EXPECT_EQ(layout.ReadFloat(), 0.0f) << "the frame starts with its x axis";
    EXPECT_EQ(layout.ReadFloat(), 1.0f);
    // This skips the 12-byte vector and the first 36 bytes of the frame, leaving its last 12
    // bytes, where the origin (7, 8, 9) is read.
    layout.Seek(12 + 36);
    EXPECT_EQ(layout.ReadVec3(), Vec3(7, 8, 9)) << "and ends with its origin";
}

} // namespace
} // namespace GAME
