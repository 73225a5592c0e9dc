#include "core/objects/ObjectIdMap.h"

#include "core/objects/LinearProbe.h"

#include <thread>

namespace GAME {

namespace {

constexpr std::size_t kFirstCapacity = 64;
// Look-ups that found a change under way this many times in a row let the changing thread run.
constexpr unsigned int kSpinsBeforeYield = 64;

} // namespace

ObjectIdMap::Table::Table(std::size_t capacity) : mask(capacity - 1), slots(new Slot[capacity]) {}

ObjectIdMap::ObjectIdMap()
{
    tables_.push_back(std::make_unique<Table>(kFirstCapacity));
    table_.store(tables_.back().get(), std::memory_order_release);
}

ObjectIdMap::~ObjectIdMap() = default;

std::size_t ObjectIdMap::Home(unsigned int id, std::size_t mask)
{
    // Ids count up from a host's base: a multiplicative hash spreads neighbours apart.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

Object* ObjectIdMap::Probe(const Table& table, unsigned int id)
{
    // Bounded: a look-up that overlaps a change may see a table with no empty slot on its way.
    std::size_t at = Home(id, table.mask);
    for (std::size_t step = 0; step <= table.mask; ++step, at = (at + 1) & table.mask) {
        const unsigned int held = table.slots[at].id.load(std::memory_order_acquire);
        if (held == id)
            return table.slots[at].object.load(std::memory_order_acquire);
        if (held == 0)
            return nullptr;
    }
    return nullptr;
}

Object* ObjectIdMap::Find(unsigned int id) const
{
    if (id == 0)
        return nullptr;
    for (unsigned int tries = 1;; ++tries) {
        const std::uint64_t before = version_.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            Object* const found = Probe(*table_.load(std::memory_order_acquire), id);
            // The probe's acquire loads keep this load after them; a value stored by a change
            // makes that change's odd version visible here.
            if (version_.load(std::memory_order_relaxed) == before)
                return found;
        }
        if (tries % kSpinsBeforeYield == 0)
            std::this_thread::yield();
    }
}

void ObjectIdMap::Prefetch(unsigned int id) const
{
    // The slot after the home too: an erase reads on past the id's own slot, and its probe may
    // have ended a slot or two further on.
    const Table& table = *table_.load(std::memory_order_acquire);
    const std::size_t home = Home(id, table.mask);
    __builtin_prefetch(&table.slots[home]);
    __builtin_prefetch(&table.slots[(home + 2) & table.mask]);
}

std::size_t ObjectIdMap::SlotOf(const Table& table, unsigned int id)
{
    std::size_t at = Home(id, table.mask);
    for (;;) {
        const unsigned int held = table.slots[at].id.load(std::memory_order_relaxed);
        if (held == id || held == 0)
            return at;
        at = (at + 1) & table.mask;
    }
}

void ObjectIdMap::Store(Slot& slot, unsigned int id, Object* object)
{
    slot.object.store(object, std::memory_order_release);
    slot.id.store(id, std::memory_order_release);
}

void ObjectIdMap::BeginChange()
{
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void ObjectIdMap::EndChange()
{
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

Object* ObjectIdMap::Insert(unsigned int id, Object* object)
{
    if (id == 0 || object == nullptr)
        return nullptr;
    std::lock_guard lock(changeLock_);
    const Table* table = tables_.back().get();
    std::size_t at = SlotOf(*table, id);
    if (table->slots[at].id.load(std::memory_order_relaxed) == id)
        return table->slots[at].object.load(std::memory_order_relaxed);
    if ((count_ + 1) * 2 > table->mask + 1) {
        Grow();
        table = tables_.back().get();
        at = SlotOf(*table, id);
    }
    BeginChange();
    Store(table->slots[at], id, object);
    EndChange();
    ++count_;
    return object;
}

bool ObjectIdMap::Erase(unsigned int id, const Object* object)
{
    if (id == 0)
        return false;
    std::lock_guard lock(changeLock_);
    const Table& table = *tables_.back();
    std::size_t hole = SlotOf(table, id);
    if (table.slots[hole].id.load(std::memory_order_relaxed) != id ||
        table.slots[hole].object.load(std::memory_order_relaxed) != object)
        return false;

    // Entries after the hole whose probe would cross it move back into it, so that no probe
    // meets an empty slot before its id. The table is at most half full: an empty slot ends
    // the run.
    BeginChange();
    for (std::size_t next = (hole + 1) & table.mask;; next = (next + 1) & table.mask) {
        const unsigned int held = table.slots[next].id.load(std::memory_order_relaxed);
        if (held == 0)
            break;
        const std::size_t home = Home(held, table.mask);
        if (!MustFillHole(hole, next, home))
            continue;
        Store(table.slots[hole], held, table.slots[next].object.load(std::memory_order_relaxed));
        hole = next;
    }
    Store(table.slots[hole], 0, nullptr);
    EndChange();
    --count_;
    return true;
}

std::size_t ObjectIdMap::Size() const
{
    std::lock_guard lock(changeLock_);
    return count_;
}

void ObjectIdMap::Grow()
{
    const Table& old = *tables_.back();
    auto bigger = std::make_unique<Table>((old.mask + 1) * 2);
    for (std::size_t i = 0; i <= old.mask; ++i) {
        const unsigned int id = old.slots[i].id.load(std::memory_order_relaxed);
        if (id != 0)
            Store(bigger->slots[SlotOf(*bigger, id)], id, old.slots[i].object.load(std::memory_order_relaxed));
    }
    // The old table stays as it is, whole, for look-ups still inside it.
    table_.store(bigger.get(), std::memory_order_release);
    tables_.push_back(std::move(bigger));
}

} // namespace GAME
