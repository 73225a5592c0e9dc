#include "core/ObjectManager.h"

#include "core/Engine.h"
#include "core/Log.h"
#include "core/Object.h"
#include "data/LoadTable.h"
#include "entities/Entity.h"
#include "net/ConnectionManager.h"

#include <algorithm>
#include <cstdio>

namespace GAME {

ObjectManager::~ObjectManager() = default;

unsigned int ObjectManager::CreateObjectID()
{
    // The map lock first, always: after the wrap the id search reads the map, and objects
    // deleted or queued under the map lock may create others.
    CriticalSectionLock mapLock(mapLock_);
    CriticalSectionLock lock(idLock_);

    unsigned int hostId = 0;
    if (gEngine != nullptr && gEngine->IsNetworkEnabled() && gEngine->GetNetworkConnectionManager() != nullptr) {
        const int localHost = gEngine->GetNetworkConnectionManager()->GetLocalHostID();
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
    RegisterObject(object);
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
    RegisterObject(object);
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
    CriticalSectionLock lock(mapLock_);
    return objectsById_.count(id) != 0;
}

void ObjectManager::RegisterObject(Object* object)
{
    if (object == nullptr || object->GetObjectId() == 0)
        return;
    CriticalSectionLock lock(mapLock_);
    objectsById_[object->GetObjectId()] = object;
}

Object* ObjectManager::GetObjectById(unsigned int id) const
{
    CriticalSectionLock lock(mapLock_);
    const auto found = objectsById_.find(id);
    return found != objectsById_.end() ? found->second : nullptr;
}

Object* ObjectManager::GetObjectByNameKey(unsigned int key, const Object* excluded) const
{
    CriticalSectionLock lock(mapLock_);
    Object* found = nullptr;
    for (const auto& [id, object] : objectsById_) {
        if (object == excluded || object->GetObjectNameHash() != key)
            continue;
        if (found == nullptr || id < found->GetObjectId())
            found = object;
    }
    return found;
}

void ObjectManager::DestroyObjectEx(Object* object, const char* file, int line)
{
    if (object == nullptr)
        return;
    CriticalSectionLock lock(mapLock_);
    if (debugging_)
        LogMessage(LOG_INFO, "Destroying object '%s'", object->GetObjectName());
    if (IsObjectOnDeletedList(object))
        return;

    Entity* entity = nullptr;
    const auto found = objectsById_.find(object->GetObjectId());
    // Only this object's own entry goes: a stale id may now belong to another live object.
    if (found != objectsById_.end() && found->second == object) {
        if (object->IsA(Entity::classInfo))
            entity = static_cast<Entity*>(object);
        objectsById_.erase(found);
    }
    pending_.push_back({object, file != nullptr ? file : "", line});

    if (entity == nullptr)
        return;
    // A destroyed entity leaves its parent at once, so that it never points at a parent deleted
    // before it.
    if (Entity* parent = entity->GetParent())
        parent->Detach(entity);
    for (int i = 0; i < entity->GetNumAttachedEntities(); ++i) {
        Entity* attached = entity->GetAttachedEntity(i);
        if (attached == nullptr)
            continue;
        entity->Detach(attached);
        DestroyObjectEx(attached, kSourceName, 306);
    }
    // An entity on its way out is no longer found by its unique id: a new entity with the id (a
    // level loaded again) takes its place.
    entity->UnregisterUniqueID();
    entity->OnDestroy();
}

void ObjectManager::DestroyPendingObjects(unsigned int count)
{
    CriticalSectionLock lock(mapLock_);
    unsigned int deleted = 0;
    while (deleted < count && !pending_.empty()) {
        const size_t take = std::min<size_t>(count - deleted, pending_.size());
        // Move the batch out first: deleting an object may queue more objects.
        std::vector<Pending> batch(pending_.end() - static_cast<std::ptrdiff_t>(take), pending_.end());
        pending_.resize(pending_.size() - take);
        for (const Pending& record : batch)
            delete record.object;
        deleted += static_cast<unsigned int>(take);
    }
}

bool ObjectManager::IsObjectOnDeletedList(const Object* object) const
{
    CriticalSectionLock lock(mapLock_);
    return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& record) { return record.object == object; });
}

unsigned int ObjectManager::GetNumDeletedObjects() const
{
    CriticalSectionLock lock(mapLock_);
    return static_cast<unsigned int>(pending_.size());
}

unsigned int ObjectManager::GetNumObjects() const
{
    CriticalSectionLock lock(mapLock_);
    return static_cast<unsigned int>(objectsById_.size());
}

void ObjectManager::LogLeakedObjects() const
{
    CriticalSectionLock lock(mapLock_);
    for (const auto& [id, object] : objectsById_)
        LogMessage(LOG_INFO, "Object not destroyed \"%s\"", object->GetObjectName());
}

void ObjectManager::DumpObjectList() const
{
    CriticalSectionLock lock(mapLock_);
    FILE* file = std::fopen("objects.txt", "w");
    if (file == nullptr)
        return;
    std::vector<std::string> names;
    names.reserve(objectsById_.size());
    for (const auto& [id, object] : objectsById_)
        names.emplace_back(object->GetObjectName());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        std::fprintf(file, "%s\n", name.c_str());
    std::fclose(file);
}

void ObjectManager::SetCounterForTest(unsigned int counter, bool wrapped)
{
    CriticalSectionLock mapLock(mapLock_);
    CriticalSectionLock lock(idLock_);
    nextCounter_ = counter;
    wrapped_ = wrapped;
}

} // namespace GAME
