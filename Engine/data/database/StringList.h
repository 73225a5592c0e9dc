#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace GAME {

class BinaryReader;

// The strings of a stored string table (a u32 count, then each string as a u32 length and its
// bytes), read into one block with a zero byte after each: no allocation a string. A string
// table adopts the block whole. One thread at a time.
class GAME_API StringList {
public:
    // False, with the list and the reader's cursor unchanged, when the strings are not all
    // there or one is longer than BinaryReader::kMaxStringLength.
    bool Read(BinaryReader& reader);

    std::size_t Count() const { return texts_.size(); }
    std::string_view operator[](std::size_t index) const
    {
        return {pool_.get() + texts_[index].offset, texts_[index].length};
    }

private:
    friend class StringTable;

    struct Text {
        std::uint32_t offset; // into the pool
        std::uint32_t length;
    };

    std::unique_ptr<char[]> pool_;
    std::vector<Text> texts_;
};

} // namespace GAME
