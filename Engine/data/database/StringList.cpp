#include "data/database/StringList.h"

#include "data/streams/BinaryReader.h"

#include <cstring>

namespace GAME {

namespace {

std::uint32_t WordAt(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

bool StringList::Read(BinaryReader& reader)
{
    const std::uint8_t* const start = reader.GetData() + reader.Tell();
    const std::size_t available = reader.GetRemaining();
    if (available < 4)
        return false;
    const std::uint32_t count = WordAt(start);
    // Each string takes at least its 4-byte length: a larger count cannot be there.
    if (count > (available - 4) / 4)
        return false;

    // First the lengths, so that the block is made once and at its size.
    std::vector<Text> texts(count);
    std::size_t at = 4;
    std::size_t poolSize = 0;
    for (Text& text : texts) {
        if (available - at < 4)
            return false;
        text.length = WordAt(start + at);
        at += 4;
        if (text.length > BinaryReader::kMaxStringLength || text.length > available - at)
            return false;
        text.offset = static_cast<std::uint32_t>(at); // the stored bytes, for the copy below
        at += text.length;
        poolSize += text.length + 1;
    }
    std::unique_ptr<char[]> pool(new char[poolSize]); // every byte is written below
    std::size_t out = 0;
    for (Text& text : texts) {
        std::memcpy(pool.get() + out, start + text.offset, text.length);
        pool[out + text.length] = '\0';
        text.offset = static_cast<std::uint32_t>(out);
        out += text.length + 1;
    }
    reader.Seek(reader.Tell() + at);
    pool_ = std::move(pool);
    texts_ = std::move(texts);
    return true;
}

} // namespace GAME
