#include "core/objects/ObjectManager.h"

#include "core/Engine.h"
#include "core/objects/Object.h"
#include "core/system/Log.h"
#include "data/database/LoadTable.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace GAME {

ObjectManager::~ObjectManager() = default;

unsigned int ObjectManager::CreateObjectID()
{
    // After the wrap the id search reads the map: the id lock comes before the map lock.
    CriticalSectionLock lock(idLock_);

    unsigned int hostId = 0;
    const std::optional<int> networkHost = gEngine != nullptr && gEngine->IsNetworkEnabled()
                                               ? gEngine->GetNetworkLocalHostID()
                                               : std::nullopt;
    if (networkHost) {
        const int localHost = *networkHost;
        // Four bits hold the host id: an unknown or out-of-range host cannot make ids.
        if (localHost < 0 || localHost > 15)
            return 0;
        hostId = static_cast<unsigned int>(localHost);
    }
    const unsigned int high = hostId << 28;

    if ((nextCounter_ & kCounterMask) == kCounterMask) {
        wrapped_ = true;
        nextCounter_ = 0;
    }
    if (!wrapped_)
        return high | nextCounter_++;

    // After the wrap, skip ids still in use and the counter value 0 (id 0 means failure when the
    // host id is 0); give up after one full cycle. The counter moves past the id handed out, so
    // that two callers cannot both get it before its object is registered.
    for (unsigned int tries = 0; tries <= kCounterMask; ++tries) {
        const unsigned int counter = nextCounter_;
        ++nextCounter_;
        if ((nextCounter_ & kCounterMask) == kCounterMask)
            nextCounter_ = 0;
        const unsigned int id = high | counter;
        if (counter != 0 && !IsIdInUse(id))
            return id;
    }
    return 0;
}

Object* ObjectManager::CreateOfRecordClass(const LoadTable& table)
{
    const char* className = table.GetValue("Class", "");
    return Object::classInfo.CreateByName(className != nullptr ? className : "");
}

Object* ObjectManager::CreateObjectFromFile(const std::string& record, unsigned int id, bool load)
{
    if (debugging_)
        LogMessage(LOG_INFO, "Creating object from file '%s'", record.c_str());
    if (id == 0) {
        id = CreateObjectID();
        if (id == 0) {
            LogMessage(LOG_ERROR, "Unable to spawn object \"%s\".", record.c_str());
            return nullptr;
        }
    }
    const LoadTable* table = tableDepot_.LoadFile(record);
    if (table == nullptr)
        return nullptr;
    Object* object = CreateOfRecordClass(*table);
    if (object == nullptr)
        return nullptr;
    object->SetObjectId(id);
    object->SetObjectName(record);
    if (!RegisterObject(object)) {
        // Nobody has seen it yet: it goes at once.
        delete object;
        return nullptr;
    }
    if (load)
        object->Load(*table);
    return object;
}

Object* ObjectManager::CreateObjectFromFilePartial(const std::string& record)
{
    const LoadTable* table = tableDepot_.LoadFile(record);
    if (table == nullptr)
        return nullptr;
    Object* object = CreateOfRecordClass(*table);
    if (object != nullptr)
        object->SetObjectName(record);
    return object;
}

Object* ObjectManager::CreateObjectFromFilePartial(const std::string& record, const RTTI_ClassInfo& base)
{
    const LoadTable* table = tableDepot_.LoadFile(record);
    if (table == nullptr)
        return nullptr;
    const char* className = table->GetValue("Class", "");
    // Looked up in the subtree of `base` alone, so that no other class is ever constructed.
    Object* object = base.CreateByName(className != nullptr ? className : "");
    if (object != nullptr)
        object->SetObjectName(record);
    return object;
}

void ObjectManager::FinishCreateObjectFromFilePartial(Object* object, unsigned int id)
{
    if (object == nullptr || id == 0)
        return;
    const LoadTable* table = tableDepot_.LoadFile(object->GetObjectName());
    if (table == nullptr) {
        LogMessage(LOG_ERROR, "Unable to finish object creation (%s).", object->GetObjectName());
        return;
    }
    object->SetObjectId(id);
    if (!RegisterObject(object)) {
        object->SetObjectId(0);
        return;
    }
    object->Load(*table);
}

bool ObjectManager::LoadObjectData(Object* object)
{
    if (object == nullptr)
        return false;
    const LoadTable* table = tableDepot_.LoadFile(object->GetObjectName());
    if (table == nullptr)
        return false;
    object->Load(*table);
    return true;
}

const LoadTable& ObjectManager::GetLoadTable(const std::string& record) const
{
    return tableDepot_.GetLoadTable(record);
}

const LoadTable* ObjectManager::LoadTableFile(const std::string& record)
{
    return tableDepot_.LoadFile(record);
}

void ObjectManager::ClearCache()
{
    tableDepot_.ClearCache();
}

void ObjectManager::TableDepotDumpStats() const
{
    tableDepot_.DumpStats();
}

bool ObjectManager::IsIdInUse(unsigned int id) const
{
    return objectsById_.Find(id) != nullptr;
}

bool ObjectManager::RegisterObject(Object* object)
{
    if (object == nullptr || object->GetObjectId() == 0)
        return false;
    std::string holder;
    {
        // Held so that the other object cannot be destroyed and deleted before its name is read.
        CriticalSectionLock lock(mapLock_);
        const Object* const held = objectsById_.Insert(object->GetObjectId(), object);
        if (held == object)
            return true;
        holder = held->GetObjectName();
    }
    // A second object under a live id would hide the first from look-ups and from the leak log.
    LogMessage(LOG_ERROR, "Object id %u of \"%s\" is in use by \"%s\"; not registered.", object->GetObjectId(),
               object->GetObjectName(), holder.c_str());
    return false;
}

Object* ObjectManager::GetObjectById(unsigned int id) const
{
    return objectsById_.Find(id);
}

void ObjectManager::QueueLocked(Object* object, const char* file, int line)
{
    pending_.push_back({object, file != nullptr ? file : "", line});
}

Object* ObjectManager::GetObjectByNameKey(unsigned int key, const Object* excluded) const
{
    Object* found = nullptr;
    objectsById_.ForEach([&](unsigned int id, Object* object) {
        if (object == excluded || object->GetObjectNameHash() != key)
            return;
        if (found == nullptr || id < found->GetObjectId())
            found = object;
    });
    return found;
}

void ObjectManager::DestroyObjectEx(Object* object, const char* file, int line)
{
    if (object == nullptr)
        return;
    if (debugging_)
        LogMessage(LOG_INFO, "Destroying object '%s'", object->GetObjectName());

    {
        CriticalSectionLock lock(mapLock_);
        if (!handedOver_.Insert(object))
            return;
        // Only this object's own entry goes: a stale id may now belong to another live object.
        if (!objectsById_.Erase(object->GetObjectId(), object)) {
            QueueLocked(object, file, line);
            return;
        }
    }

    // The object's own release runs without the map lock: it may take locks that are held
    // elsewhere while objects are looked up. The object joins the queue only afterwards, so that
    // no other thread's DestroyPendingObjects deletes it meanwhile; being handed over, it is not
    // queued twice.
    object->ReleaseForDestroy();

    CriticalSectionLock lock(mapLock_);
    QueueLocked(object, file, line);
}

void ObjectManager::ReserveDestroyed(std::size_t count)
{
    CriticalSectionLock lock(mapLock_);
    // Grown by doubling at least: levels unloaded one after another before the queue drains each
    // ask for a little more room, and an exact fit copied the whole waiting queue every time.
    const std::size_t needed = pending_.size() + count;
    if (needed > pending_.capacity())
        pending_.reserve(std::max(needed, 2 * pending_.capacity()));
    handedOver_.Reserve(handedOver_.Size() + count);
}

void ObjectManager::PrefetchForDestroy(const Object* const* objects, std::size_t count) const
{
    CriticalSectionLock lock(mapLock_);
    for (std::size_t i = 0; i < count; ++i) {
        handedOver_.Prefetch(objects[i]);
        objectsById_.Prefetch(objects[i]->GetObjectId());
    }
    // The queue's reserved tail, where these objects and the ones destroyed just before them
    // land: on a large unload it has long left the caches, and every queuing waited to write it.
    const std::size_t end = std::min(pending_.capacity(), pending_.size() + 2 * count);
    const auto* const first = reinterpret_cast<const char*>(pending_.data() + pending_.size());
    const auto* const last = reinterpret_cast<const char*>(pending_.data() + end);
    for (const char* line = first; line < last; line += 64)
        __builtin_prefetch(line, 1);
}

void ObjectManager::DestroyPendingObjects(unsigned int count)
{
    constexpr std::size_t kLeastBatch = 4096 / sizeof(Pending);
    unsigned int deleted = 0;
    while (deleted < count) {
        std::vector<Pending> batch;
        {
            CriticalSectionLock lock(mapLock_);
            if (pending_.empty())
                return;
            const size_t take = std::min<size_t>(count - deleted, pending_.size());
            const auto first = pending_.end() - static_cast<std::ptrdiff_t>(take);
            // Never less than a few kilobytes: a request that large makes glibc's allocator
            // merge the small blocks freed since its last one, so that merging is paid a batch
            // at a time here. Small batches alone let a streamed-out level's small blocks pile
            // up, and the first large free after it merged them all in one frame (25 ms at
            // 100,000 entities).
            batch.reserve(std::max<std::size_t>(take, kLeastBatch));
            batch.assign(std::make_move_iterator(first), std::make_move_iterator(pending_.end()));
            pending_.erase(first, pending_.end());
        }
        // Destructors run without the lock; they may queue more objects, which a later pass
        // takes. Each object stays handed over until just before its own deletion, so a
        // destructor that destroys an object of the batch still waiting does not queue it a
        // second time, and a later object at the same address is not taken for this one.
        for (const Pending& record : batch) {
            {
                CriticalSectionLock lock(mapLock_);
                handedOver_.Erase(record.object);
            }
            delete record.object;
        }
        deleted += static_cast<unsigned int>(batch.size());
    }
}

void ObjectManager::DestroyPendingObjects(unsigned int count, std::chrono::nanoseconds budget)
{
    // Small slices, so that the clock is read often enough that the last slice cannot carry the
    // frame far past the budget, and rarely enough not to cost much itself.
    constexpr unsigned int kSlice = 16;
    const auto start = std::chrono::steady_clock::now();
    DestroyPendingObjects(count);
    while (GetNumDeletedObjects() > 0 && std::chrono::steady_clock::now() - start < budget)
        DestroyPendingObjects(kSlice);
}

bool ObjectManager::IsObjectOnDeletedList(const Object* object) const
{
    CriticalSectionLock lock(mapLock_);
    return handedOver_.Contains(object);
}

unsigned int ObjectManager::GetNumDeletedObjects() const
{
    CriticalSectionLock lock(mapLock_);
    return static_cast<unsigned int>(pending_.size());
}

std::size_t ObjectManager::GetDestroyQueueCapacity() const
{
    CriticalSectionLock lock(mapLock_);
    return pending_.capacity();
}

unsigned int ObjectManager::GetNumObjects() const
{
    return static_cast<unsigned int>(objectsById_.Size());
}

void ObjectManager::LogLeakedObjects() const
{
    objectsById_.ForEach([](unsigned int, const Object* object) {
        LogMessage(LOG_INFO, "Object not destroyed \"%s\"", object->GetObjectName());
    });
}

void ObjectManager::DumpObjectList() const
{
    std::vector<std::string> names;
    objectsById_.ForEach([&](unsigned int, const Object* object) { names.emplace_back(object->GetObjectName()); });
    FILE* file = std::fopen("objects.txt", "w");
    if (file == nullptr)
        return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        std::fprintf(file, "%s\n", name.c_str());
    std::fclose(file);
}

void ObjectManager::SetCounterForTest(unsigned int counter, bool wrapped)
{
    CriticalSectionLock lock(idLock_);
    nextCounter_ = counter;
    wrapped_ = wrapped;
}

} // namespace GAME
