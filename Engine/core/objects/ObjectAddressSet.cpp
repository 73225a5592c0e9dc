#include "core/objects/ObjectAddressSet.h"

#include "core/objects/LinearProbe.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace GAME {

namespace {

constexpr std::size_t kFirstCapacity = 16;

} // namespace

std::size_t ObjectAddressSet::Home(const Object* object) const
{
    // Objects of one class lie at a fixed stride: a multiplicative hash, read from its top bits,
    // spreads them over the whole table instead of onto every n-th slot.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t ObjectAddressSet::SlotOf(const Object* object) const
{
    std::size_t at = Home(object);
    while (slots_[at] != nullptr && slots_[at] != object)
        at = (at + 1) & mask_;
    return at;
}

bool ObjectAddressSet::Insert(const Object* object)
{
    if (object == nullptr)
        return false;
    if ((count_ + 1) * 2 > Capacity())
        Rehash(std::max(kFirstCapacity, Capacity() * 2));
    const std::size_t at = SlotOf(object);
    if (slots_[at] == object)
        return false;
    slots_[at] = object;
    ++count_;
    return true;
}

bool ObjectAddressSet::Contains(const Object* object) const
{
    return object != nullptr && count_ != 0 && slots_[SlotOf(object)] == object;
}

void ObjectAddressSet::Prefetch(const Object* object) const
{
    if (slots_ != nullptr)
        __builtin_prefetch(&slots_[Home(object)], 1);
}

bool ObjectAddressSet::Erase(const Object* object)
{
    if (object == nullptr || count_ == 0)
        return false;
    std::size_t hole = SlotOf(object);
    if (slots_[hole] != object)
        return false;
    // Members after the hole whose probe would cross it move back into it, so that no probe
    // meets an empty slot before its member. The table is at most half full: an empty slot ends
    // the run.
    for (std::size_t next = (hole + 1) & mask_; slots_[next] != nullptr; next = (next + 1) & mask_) {
        const std::size_t home = Home(slots_[next]);
        if (!MustFillHole(hole, next, home))
            continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = nullptr;
    --count_;
    return true;
}

void ObjectAddressSet::Reserve(std::size_t count)
{
    if (count * 2 > Capacity())
        Rehash(std::max(kFirstCapacity, std::bit_ceil(count * 2)));
}

void ObjectAddressSet::Rehash(std::size_t capacity)
{
    std::unique_ptr<const Object*[]> old = std::move(slots_);
    const std::size_t oldCapacity = Capacity();
    slots_ = std::make_unique<const Object*[]>(capacity);
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned int>(std::countr_zero(capacity));
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i] != nullptr)
            slots_[SlotOf(old[i])] = old[i];
    }
}

} // namespace GAME
