// Arbitrary bytes as a pose in its binary form: reading stays within the data, refuses counts the
// data cannot hold, and what it sets writes back and reads again to the same bones.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/anim/SkeletalPose.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::BinaryReader reader(data, size);
    GAME::SkeletalPose pose;
    const bool read = pose.ReadData(reader);
    if (reader.Tell() > size || (!read && !pose.IsEmpty()))
        std::abort();

    GAME::BinaryWriter writer;
    pose.WriteData(writer, true);
    GAME::BinaryReader again(writer.GetBuffer(), writer.GetSize());
    GAME::SkeletalPose copy;
    if (!copy.ReadData(again) || again.GetRemaining() != 0)
        std::abort();
    for (int i = pose.Begin(); i != GAME::SkeletalPose::End(); i = pose.Next(i))
        if (!copy.ContainsBone(pose.GetBoneName(i)))
            std::abort();
    return 0;
}
