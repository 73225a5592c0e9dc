/*
 * Files ids in an open-addressed table with linear probing; the slot count is a power of two and
 * mask_ picks the start slot from a hash's low bits. A slot whose id is kNone is empty, and Find
 * stops at the first such slot.
 */
#include "data/database/TextIndex.h"

#include <functional>

namespace GAME {

std::uint32_t TextIndex::Hash(std::string_view text)
{
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void TextIndex::Clear(std::size_t expected)
{
    slots_.clear();
    mask_ = 0;
    count_ = 0;
    // Twice the expected count keeps the table half full: 100 ids give 200, rounded up to 256
    // slots.
    if (expected > 0)
        Rehash(expected * 2);
}

void TextIndex::Insert(std::uint32_t hash, std::uint32_t id)
{
    // Kept at most half full, so that probe runs stay short.
    if ((count_ + 1) * 2 > slots_.size())
        Rehash((count_ + 1) * 2);
    Place({hash, id});
    ++count_;
}

void TextIndex::Rehash(std::size_t wanted)
{
    std::size_t slotCount = 16;
    while (slotCount < wanted)
        slotCount *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot{});
    mask_ = slotCount - 1;
    for (const Slot& slot : old)
        if (slot.id != kNone)
            Place(slot);
}

void TextIndex::Place(Slot slot)
{
    std::size_t i = slot.hash & mask_;
    while (slots_[i].id != kNone)
        i = (i + 1) & mask_;
    slots_[i] = slot;
}

} // namespace GAME
