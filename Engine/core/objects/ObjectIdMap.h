#pragma once

#include "core/EngineApi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace GAME {

class Object;

// The object of each id, for look-ups from many threads at once. Find takes no lock and writes
// nothing shared, so readers never wait for one another; it retries only while a change is
// being made. Changes are serialised by a lock of the map's own.
//
// An open-addressed table (linear probing, at most half full) whose slots are atomics; a
// version number, odd while a change is under way, tells a reader that what it read may be
// mixed. A table outgrown is kept until the map goes, since a reader may still be inside it:
// together they hold less than the current table again.
// Any thread.
class GAME_API ObjectIdMap {
public:
    ObjectIdMap();
    ~ObjectIdMap();
    ObjectIdMap(const ObjectIdMap&) = delete;
    ObjectIdMap& operator=(const ObjectIdMap&) = delete;

    // The object of the id at some moment during the call; null for none and for id 0.
    Object* Find(unsigned int id) const;
    // Enters the object under its id unless the id has an entry already. The object that holds
    // the id afterwards: `object` when it was entered (or was there), otherwise the other one.
    // Nothing for id 0 or a null object (null is returned).
    Object* Insert(unsigned int id, Object* object);
    // Removes the id's entry when it is `object`; true when removed.
    bool Erase(unsigned int id, const Object* object);
    // A hint only: starts fetching the slots where the id's probe begins, for a caller about to
    // look it up or erase it among many others.
    void Prefetch(unsigned int id) const;
    std::size_t Size() const;

    // Calls visit(id, object) for every entry, holding the change lock: `visit` must not change
    // this map.
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        std::lock_guard lock(changeLock_);
        const Table& table = *tables_.back();
        for (std::size_t i = 0; i <= table.mask; ++i) {
            const unsigned int id = table.slots[i].id.load(std::memory_order_relaxed);
            if (id != 0)
                visit(id, table.slots[i].object.load(std::memory_order_relaxed));
        }
    }

private:
    // An empty slot holds id 0. Readers load both fields with acquire: seeing a value stored
    // by a change makes the version of that change visible to the reader's second look.
    struct Slot {
        std::atomic<unsigned int> id{0};
        std::atomic<Object*> object{nullptr};
    };
    struct Table {
        explicit Table(std::size_t capacity);
        const std::size_t mask; // capacity - 1, the capacity a power of two
        const std::unique_ptr<Slot[]> slots;
    };

    static std::size_t Home(unsigned int id, std::size_t mask);
    static Object* Probe(const Table& table, unsigned int id);
    // The slot holding the id, or the empty slot where its probe ends. Under the change lock.
    static std::size_t SlotOf(const Table& table, unsigned int id);
    static void Store(Slot& slot, unsigned int id, Object* object);

    void BeginChange();
    void EndChange();
    // Doubles the table; under the change lock.
    void Grow();

    // Read by every look-up, written by changes only.
    alignas(64) std::atomic<std::uint64_t> version_{0};
    std::atomic<const Table*> table_{nullptr};

    alignas(64) mutable std::mutex changeLock_;
    std::vector<std::unique_ptr<Table>> tables_; // the current table last
    std::size_t count_ = 0;
};

} // namespace GAME
