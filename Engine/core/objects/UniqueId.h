#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// A 128-bit id made from a new GUID; identifies objects placed in level and world files across
// saves. The null id has four zero words.
class GAME_API UniqueId {
public:
    UniqueId() = default;
    UniqueId(unsigned int w0, unsigned int w1, unsigned int w2, unsigned int w3) : words_{w0, w1, w2, w3} {}

    // A new random (version 4) GUID in the engine's word layout. Any thread.
    static UniqueId Generate();

    // The id's own binary form: words 3, 2, 1, 0 (property streams and saved state).
    void Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;

    bool IsNull() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
    unsigned int GetWord(int index) const { return words_[index & 3]; }
    void SetWord(int index, unsigned int value) { words_[index & 3] = value; }

    bool operator==(const UniqueId& other) const
    {
        return words_[0] == other.words_[0] && words_[1] == other.words_[1] && words_[2] == other.words_[2] &&
               words_[3] == other.words_[3];
    }
    bool operator!=(const UniqueId& other) const { return !(*this == other); }
    // Word by word: ids whose word sums are equal are still distinct keys.
    bool operator<(const UniqueId& other) const
    {
        for (int i = 0; i < 4; ++i) {
            if (words_[i] != other.words_[i])
                return words_[i] < other.words_[i];
        }
        return false;
    }

private:
    unsigned int words_[4] = {0, 0, 0, 0};
};

} // namespace GAME
