#pragma once

#include "core/EngineApi.h"
#include "core/objects/Name.h"

#include <array>
#include <memory>

namespace GAME {

// A fixed table of 251 slots from a name digest to a value, for names looked up many times a
// frame (bones, attach points). Open addressing with double hashing: probe k of a key with hash h
// is ((h mod 250 + 1) * k + h mod 251) mod 251, which visits every slot once. The slots are made
// at the first insertion and kept until the table goes; single entries are never removed. The
// null name cannot be a key. One thread at a time.
template <class Value>
class NameHashTable {
public:
    static constexpr int kSlots = 251;
    static constexpr int kEnd = kSlots;

    struct Slot {
        Name key;
        Value value{};
    };

    NameHashTable() = default;
    NameHashTable(const NameHashTable& other) { *this = other; }
    NameHashTable& operator=(const NameHashTable& other)
    {
        if (this == &other)
            return *this;
        if (other.slots_ == nullptr) {
            slots_.reset();
        } else {
            if (slots_ == nullptr)
                slots_ = std::make_unique<std::array<Slot, kSlots>>();
            *slots_ = *other.slots_;
        }
        firstUsed_ = other.firstUsed_;
        return *this;
    }

    // Stores the value at the key's slot, replacing the value of an equal key. A full table
    // (every probe meeting other keys) stores nothing.
    void Insert(const Name& key, const Value& value)
    {
        if (key.IsNull())
            return;
        if (slots_ == nullptr)
            slots_ = std::make_unique<std::array<Slot, kSlots>>();
        for (unsigned int k = 0; k < kSlots; ++k) {
            const unsigned int index = Probe(key.Hash(), k);
            Slot& slot = (*slots_)[index];
            if (slot.key.IsNull() || slot.key == key) {
                slot.key = key;
                slot.value = value;
                if (static_cast<int>(index) < firstUsed_)
                    firstUsed_ = static_cast<int>(index);
                return;
            }
        }
    }

    // The key's slot index, -1 when it is not there.
    int Find(const Name& key) const
    {
        if (slots_ == nullptr || key.IsNull())
            return -1;
        for (unsigned int k = 0; k < kSlots; ++k) {
            const unsigned int index = Probe(key.Hash(), k);
            const Slot& slot = (*slots_)[index];
            if (slot.key.IsNull())
                return -1;
            // The first word decides most comparisons.
            if (slot.key.Hash() == key.Hash() && slot.key == key)
                return static_cast<int>(index);
        }
        return -1;
    }

    // The key's value, or the caller's default when it is not there.
    const Value& Get(const Name& key, const Value& fallback) const
    {
        const int index = Find(key);
        return index >= 0 ? (*slots_)[index].value : fallback;
    }

    // Iteration in slot order: Begin, then Next until kEnd.
    int Begin() const { return slots_ == nullptr ? kEnd : firstUsed_; }
    int Next(int index) const
    {
        if (slots_ == nullptr)
            return kEnd;
        for (int i = index + 1; i < kSlots; ++i) {
            if (!(*slots_)[i].key.IsNull())
                return i;
        }
        return kEnd;
    }
    const Slot& GetSlot(int index) const { return (*slots_)[index]; }
    Slot& GetSlot(int index) { return (*slots_)[index]; }

    // Empties every slot, keeping the storage.
    void Clear()
    {
        if (slots_ != nullptr)
            slots_->fill(Slot{});
        firstUsed_ = kEnd;
    }
    bool IsEmpty() const { return firstUsed_ == kEnd; }

    static unsigned int Probe(unsigned int hash, unsigned int k)
    {
        return ((hash % 250u + 1u) * k + hash % 251u) % 251u;
    }

private:
    std::unique_ptr<std::array<Slot, kSlots>> slots_;
    int firstUsed_ = kEnd;
};

} // namespace GAME
