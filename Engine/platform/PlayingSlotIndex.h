#pragma once

#include "core/EngineApi.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace GAME {

// Which of the sound manager's playing slots hold an instance of each descriptor id, so that
// "the first playing instance of an id" is one look-up instead of a walk over every slot: a
// frame with a fade per playing sound would otherwise walk the slots once per fade. Ids with
// no playing instance leave the index. Main thread.
class GAME_API PlayingSlotIndex {
public:
    static constexpr int kSlots = 128;

    void Add(int id, int slot);
    void Remove(int id, int slot);
    void Clear() { slots_.clear(); }
    // The lowest slot that holds the id, or -1.
    int First(int id) const;
    // Calls function(slot) for every slot that holds the id, lowest first. The function may
    // remove that slot, but no other.
    template <class Function>
    void ForEach(int id, Function&& function) const
    {
        const auto found = slots_.find(id);
        if (found == slots_.end())
            return;
        const Bits bits = found->second; // a copy: the function may change the index
        for (int word = 0; word < kWords; ++word) {
            for (std::uint64_t rest = bits[static_cast<std::size_t>(word)]; rest != 0; rest &= rest - 1)
                function(word * 64 + LowestBit(rest));
        }
    }

private:
    static constexpr int kWords = kSlots / 64;
    using Bits = std::array<std::uint64_t, kWords>;

    static int LowestBit(std::uint64_t word);

    std::unordered_map<int, Bits> slots_;
};

} // namespace GAME
