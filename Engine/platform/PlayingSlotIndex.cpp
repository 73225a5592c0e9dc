/*
 * Keeps a 128-bit mask of playing slots for each descriptor id. Add sets a slot's bit, Remove
 * clears it and drops the id once every bit is clear, and First returns the lowest set bit.
 */
#include "platform/PlayingSlotIndex.h"

#include <bit>

namespace GAME {

void PlayingSlotIndex::Add(int id, int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // operator[] creates a zeroed mask for a new id. For example, slot 70 sets bit 6 of word 1.
    slots_[id][static_cast<std::size_t>(slot / 64)] |= std::uint64_t{1} << (slot % 64);
}

void PlayingSlotIndex::Remove(int id, int slot)
{
    const auto found = slots_.find(id);
    if (found == slots_.end() || slot < 0 || slot >= kSlots)
        return;
    Bits& bits = found->second;
    bits[static_cast<std::size_t>(slot / 64)] &= ~(std::uint64_t{1} << (slot % 64));
    for (const std::uint64_t word : bits) {
        if (word != 0)
            return;
    }
    // Erasing the emptied mask means First returns -1 and ForEach does nothing for the id.
    slots_.erase(found);
}

int PlayingSlotIndex::First(int id) const
{
    const auto found = slots_.find(id);
    if (found == slots_.end())
        return -1;
    for (int word = 0; word < kWords; ++word) {
        if (found->second[static_cast<std::size_t>(word)] != 0)
            return word * 64 + LowestBit(found->second[static_cast<std::size_t>(word)]);
    }
    return -1;
}

int PlayingSlotIndex::LowestBit(std::uint64_t word)
{
    return std::countr_zero(word);
}

} // namespace GAME
