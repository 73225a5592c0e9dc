#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace GAME::BackEnd {

// A byte count as the device interface reports it: 32 bits, saturated.
inline unsigned int ClampTo32Bits(std::uint64_t value)
{
    return static_cast<unsigned int>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

// The resources a device has made and not yet destroyed, by the pointer it handed out, with the
// kind each was made as and the video memory it counts for. A pointer the device did not make,
// has destroyed already, or made as another kind is found as nothing, so a stale or foreign
// pointer from the caller never reaches a back end's object. The table owns what it holds; a
// found object stays alive for whoever holds it after it is removed.
//
// Threads: any; one lock guards the table. Objects are never destroyed under it: Take hands the
// removed one back to the caller, which lets it go where it may (the OpenGL back end with its
// context current).
template <class Kind>
class ResourceTable {
public:
    // Adds a made resource; answers the pointer it is known by.
    template <class T>
    T* Add(Kind kind, std::shared_ptr<T> object, unsigned int memory)
    {
        T* pointer = object.get();
        std::lock_guard lock(mutex_);
        entries_[pointer] = {kind, std::move(object), memory};
        usedMemory_ += memory;
        return pointer;
    }

    // Removes a live resource of that kind and answers it (null when there is none).
    std::shared_ptr<void> Take(Kind kind, const void* object)
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(object);
        if (found == entries_.end() || found->second.kind != kind)
            return nullptr;
        usedMemory_ -= found->second.memory;
        std::shared_ptr<void> taken = std::move(found->second.object);
        entries_.erase(found);
        return taken;
    }

    // The live resource of that kind at `object`, or null.
    template <class T>
    std::shared_ptr<T> Find(Kind kind, const void* object) const
    {
        if (object == nullptr)
            return nullptr;
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(object);
        if (found == entries_.end() || found->second.kind != kind)
            return nullptr;
        return std::static_pointer_cast<T>(found->second.object);
    }

    int Count(Kind kind) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                              [&](const auto& entry) { return entry.second.kind == kind; }));
    }

    // What is left of `total` bytes after the live resources' memory, never below zero.
    unsigned int FreeMemory(std::uint64_t total) const
    {
        std::lock_guard lock(mutex_);
        return usedMemory_ >= total ? 0u : ClampTo32Bits(total - usedMemory_);
    }

    // Counts `memory` for a live resource from now on (one that changed size in place); false
    // when `object` is not live.
    bool SetMemory(const void* object, unsigned int memory)
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(object);
        if (found == entries_.end())
            return false;
        usedMemory_ = usedMemory_ - found->second.memory + memory;
        found->second.memory = memory;
        return true;
    }

    // Removes everything; the objects go after the lock, in the caller's thread.
    void Clear()
    {
        std::unordered_map<const void*, Entry> doomed;
        std::lock_guard lock(mutex_);
        doomed.swap(entries_);
        usedMemory_ = 0;
    }

private:
    struct Entry {
        Kind kind;
        std::shared_ptr<void> object;
        unsigned int memory = 0;
    };

    mutable std::mutex mutex_;
    std::unordered_map<const void*, Entry> entries_; // guarded by mutex_
    std::uint64_t usedMemory_ = 0;                   // guarded by mutex_
};

} // namespace GAME::BackEnd
