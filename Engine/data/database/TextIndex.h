#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace GAME {

// An index from texts to 32-bit ids whose texts the owner keeps: the owner says how to read an
// id's text, and the index holds only each id and a hash of its text, in one open-addressed
// table (at most half full). A look-up compares texts only where the hashes agree, so a miss
// rarely touches the owner's storage. Texts must stay where the owner put them while filed.
// Not locked: the owner guards it.
class GAME_API TextIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    static std::uint32_t Hash(std::string_view text);

    // Forgets every id; with `expected` ids, room for that many is made at once.
    void Clear(std::size_t expected = 0);
    std::size_t Size() const { return count_; }

    // The id whose text equals `text` (hash being Hash(text)), or kNone. `textOf(id)` gives the
    // text of a filed id as a std::string_view.
    template <class TextOf>
    std::uint32_t Find(std::string_view text, std::uint32_t hash, const TextOf& textOf) const
    {
        if (count_ == 0)
            return kNone;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.id == kNone)
                return kNone;
            if (slot.hash == hash && textOf(slot.id) == text)
                return slot.id;
        }
    }

    // Files an id under the hash of its text; the caller has made sure that no filed id has the
    // same text.
    void Insert(std::uint32_t hash, std::uint32_t id);

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = kNone;
    };

    void Rehash(std::size_t slotCount);
    void Place(Slot slot);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

} // namespace GAME
