#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// A fixed-size stand-in for a string: the MD5 digest of its bytes as four little-endian 32-bit
// words. Names compare and hash in constant time; the text itself is not kept.
class GAME_API Name {
public:
    Name() = default;

    static Name Create(const char* text);

    bool operator==(const Name& other) const
    {
        return words_[0] == other.words_[0] && words_[1] == other.words_[1] && words_[2] == other.words_[2] &&
               words_[3] == other.words_[3];
    }
    bool operator!=(const Name& other) const { return !(*this == other); }
    // Word by word, so that distinct names never merge in an ordered container. Names whose
    // first words differ order by the first word alone.
    bool operator<(const Name& other) const
    {
        for (int i = 0; i < 4; ++i) {
            if (words_[i] != other.words_[i])
                return words_[i] < other.words_[i];
        }
        return false;
    }

    unsigned int Hash() const { return words_[0]; }
    bool IsNull() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }

    const unsigned int* GetDigest() const { return words_; }
    void SetDigest(const unsigned int* words)
    {
        for (int i = 0; i < 4; ++i)
            words_[i] = words[i];
    }
    std::vector<unsigned int> GetMD5() const { return {words_[0], words_[1], words_[2], words_[3]}; }
    // Copies the first four entries, fewer when the vector is shorter.
    void SetMD5(const std::vector<unsigned int>& words)
    {
        for (std::size_t i = 0; i < words.size() && i < 4; ++i)
            words_[i] = words[i];
    }

    static const Name noName;

private:
    unsigned int words_[4] = {0, 0, 0, 0};
};

// For unordered containers keyed by Name.
struct NameHasher {
    std::size_t operator()(const Name& name) const { return name.Hash(); }
};

} // namespace GAME
