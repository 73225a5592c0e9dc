#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <functional>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;

// The persistent identity of a region: the four words of a GUID. All four zero is the unset id.
// Plain value, any thread.
class GAME_API RegionId {
public:
    RegionId() = default;
    RegionId(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) : words_{w0, w1, w2, w3} {}

    // Replaces the id by a new GUID, packed as the engine packs unique ids.
    void CreateUnique();
    bool IsInvalid() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }

    std::uint32_t GetWord(int index) const { return words_[index & 3]; }

    bool operator==(const RegionId& other) const
    {
        return words_[0] == other.words_[0] && words_[1] == other.words_[1] && words_[2] == other.words_[2] &&
               words_[3] == other.words_[3];
    }
    bool operator!=(const RegionId& other) const { return !(*this == other); }
    // Word by word from word 0, so that ids can key ordered containers.
    bool operator<(const RegionId& other) const
    {
        for (int i = 0; i < 4; ++i) {
            if (words_[i] != other.words_[i])
                return words_[i] < other.words_[i];
        }
        return false;
    }

    // The 16-byte stream form: words 0 to 3.
    void Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    void Write(ChunkedBinaryWriter& writer) const;

private:
    std::uint32_t words_[4] = {0, 0, 0, 0};
};

} // namespace GAME

template <>
struct std::hash<GAME::RegionId> {
    std::size_t operator()(const GAME::RegionId& id) const noexcept
    {
        const std::uint64_t low = (std::uint64_t(id.GetWord(1)) << 32) | id.GetWord(0);
        const std::uint64_t high = (std::uint64_t(id.GetWord(3)) << 32) | id.GetWord(2);
        return std::hash<std::uint64_t>()(low ^ (high * 0x9E3779B97F4A7C15ull));
    }
};
