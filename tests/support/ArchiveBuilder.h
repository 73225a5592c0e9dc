#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// Writes .arc archives byte by byte from the file layout, independently of the engine's own
// writer, so that tests can check the engine against it and break archives on purpose.
// Names are written as given (callers pass them normalised); entries go in the order added.
class ArchiveBuilder {
public:
    static constexpr std::uint32_t kBlockSize = 0x40000;
    static constexpr std::uint32_t kHeaderSize = 2048;
    static constexpr std::uint32_t kEntryBytes = 44;

    struct Layout {
        std::uint32_t tablesOffset = 0; // also the block table's offset
        std::uint32_t nameTable = 0;
        std::uint32_t entryTable = 0;
        std::vector<std::uint32_t> dataOffsets; // of each entry
    };

    ArchiveBuilder& Raw(const std::string& name, const std::string& bytes, std::uint32_t timeLow = 0,
                        std::uint32_t timeHigh = 0);
    ArchiveBuilder& Compressed(const std::string& name, const std::string& bytes, int level = 6);
    // A free entry whose hole holds storedSize bytes.
    ArchiveBuilder& Hole(std::uint32_t storedSize);

    // The whole archive file.
    std::string Build();
    // Where things landed in the last Build.
    const Layout& GetLayout() const { return layout_; }
    // The absolute offset of word `word` (0 to 10) of entry `entry`'s record, after Build.
    std::size_t EntryWord(std::size_t entry, std::size_t word) const
    {
        return layout_.entryTable + entry * kEntryBytes + word * 4;
    }

    static void Patch32(std::string& bytes, std::size_t offset, std::uint32_t value);
    static std::uint32_t Read32(const std::string& bytes, std::size_t offset);

private:
    struct Entry {
        std::string name;
        std::string bytes;
        int level = 0;     // 0 raw
        bool free = false; // a hole of holeSize bytes
        std::uint32_t holeSize = 0;
        std::uint32_t timeLow = 0;
        std::uint32_t timeHigh = 0;
    };

    std::vector<Entry> entries_;
    Layout layout_;
};

} // namespace GAME::TestSupport
