#include "support/ArchiveBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace GAME::TestSupport {

namespace {

void Append32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

void ArchiveBuilder::Patch32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t ArchiveBuilder::Read32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
    return value;
}

ArchiveBuilder& ArchiveBuilder::Raw(const std::string& name, const std::string& bytes, std::uint32_t timeLow,
                                    std::uint32_t timeHigh)
{
    entries_.push_back(Entry{name, bytes, 0, false, 0, timeLow, timeHigh});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Compressed(const std::string& name, const std::string& bytes, int level)
{
    entries_.push_back(Entry{name, bytes, level, false, 0, 0, 0});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Hole(std::uint32_t storedSize)
{
    entries_.push_back(Entry{"", "", 0, true, storedSize, 0, 0});
    return *this;
}

std::string ArchiveBuilder::Build()
{
    std::string data;      // everything after the header
    std::string blockTable;
    std::string nameTable;
    std::string entryTable;
    std::uint32_t blockCount = 0;
    layout_ = Layout{};

    for (const Entry& entry : entries_) {
        const std::uint32_t offset = kHeaderSize + static_cast<std::uint32_t>(data.size());
        layout_.dataOffsets.push_back(offset);
        const std::uint32_t firstBlock = blockCount;
        const std::uint32_t nameOffset = static_cast<std::uint32_t>(nameTable.size());
        std::uint32_t flags = 1;
        std::uint32_t entryBlocks = 0;
        std::uint32_t adler = static_cast<std::uint32_t>(
            adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(entry.bytes.data()),
                    static_cast<uInt>(entry.bytes.size())));
        if (entry.free) {
            flags = 0;
            adler = 0;
            data.append(entry.holeSize, '\0');
        } else if (entry.level == 0) {
            data += entry.bytes;
        } else {
            flags = 3;
            for (std::size_t at = 0; at < entry.bytes.size(); at += kBlockSize) {
                const std::size_t real = std::min<std::size_t>(kBlockSize, entry.bytes.size() - at);
                std::string packed(compressBound(real), '\0');
                uLongf packedSize = packed.size();
                if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                              reinterpret_cast<const Bytef*>(entry.bytes.data() + at), real, entry.level) != Z_OK)
                    throw std::runtime_error("zlib failed");
                Append32(blockTable, kHeaderSize + static_cast<std::uint32_t>(data.size()));
                Append32(blockTable, static_cast<std::uint32_t>(packedSize));
                Append32(blockTable, static_cast<std::uint32_t>(real));
                data.append(packed.data(), packedSize);
                ++entryBlocks;
            }
            blockCount += entryBlocks;
        }
        const std::uint32_t stored = kHeaderSize + static_cast<std::uint32_t>(data.size()) - offset;
        if (!entry.free)
            nameTable += entry.name + '\0';
        const std::uint32_t words[11] = {flags,
                                         offset,
                                         stored,
                                         entry.free ? 0 : static_cast<std::uint32_t>(entry.bytes.size()),
                                         adler,
                                         entry.timeLow,
                                         entry.timeHigh,
                                         entryBlocks,
                                         firstBlock,
                                         entry.free ? 0 : static_cast<std::uint32_t>(entry.name.size()),
                                         nameOffset};
        for (std::uint32_t word : words)
            Append32(entryTable, word);
    }

    layout_.tablesOffset = kHeaderSize + static_cast<std::uint32_t>(data.size());
    layout_.nameTable = layout_.tablesOffset + static_cast<std::uint32_t>(blockTable.size());
    layout_.entryTable = layout_.nameTable + static_cast<std::uint32_t>(nameTable.size());

    std::string file("ARC", 4); // the magic ends in a zero byte
    Append32(file, 1);
    Append32(file, static_cast<std::uint32_t>(entries_.size()));
    Append32(file, blockCount);
    Append32(file, static_cast<std::uint32_t>(blockTable.size()));
    Append32(file, static_cast<std::uint32_t>(nameTable.size()));
    Append32(file, layout_.tablesOffset);
    file.resize(kHeaderSize, '\0');
    return file + data + blockTable + nameTable + entryTable;
}

} // namespace GAME::TestSupport
