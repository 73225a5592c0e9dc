#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "core/objects/ObjectAddressSet.h"
#include "core/objects/ObjectIdMap.h"
#include "core/objects/Singleton.h"
#include "core/threads/CriticalSection.h"
#include "data/database/TableDepot.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace GAME {

// Makes game objects from records, gives each a 32-bit id, finds them by id and destroys them
// late: an object handed over for destruction is deleted in a later frame, when nothing of the
// current frame can still use it. Ids hold the local host id in bits 28 to 31 and a counter
// below; 0 is never an id. The manager owns the table depot that reads records.
// Any thread: ids are made under the id lock, the pending list is kept under the map lock (taken
// before the id lock); the depot serialises record loads. Look-ups by id take no lock and do not
// wait for one another (the id map changes under a lock of its own, taken after the map lock).
// No object code runs under a lock of the manager: objects load themselves on the creating
// thread, and OnDestroy and the destructors run after the lock is left, so that they may take
// locks of their own and call back into the manager.
class GAME_API ObjectManager : public Singleton<ObjectManager> {
public:
    static constexpr unsigned int kCounterMask = 0x0FFFFFFF;

    // The source name given when the manager destroys objects itself.
    static constexpr const char* kSourceName = "Engine/ObjectManager";

    // A new id, 0 when none can be made (the local host id is not known yet).
    unsigned int CreateObjectID();

    // A new object of the class the record's "Class" names, with the id (0: a new one) and the
    // record path as its name, registered, and loaded from the record when `load` is set. Null
    // when no id can be made (logged), or the record names no registered class.
    Object* CreateObjectFromFile(const std::string& record, unsigned int id = 0, bool load = true);
    // As above; an object that is not a T is destroyed and null returned.
    template <class T>
    T* CreateObjectFromFile(const std::string& record, unsigned int id = 0, bool load = true)
    {
        Object* object = CreateObjectFromFile(record, id, load);
        if (object == nullptr)
            return nullptr;
        if (!object->IsA(T::classInfo)) {
            DestroyObjectEx(object, kSourceName, 25);
            return nullptr;
        }
        return static_cast<T*>(object);
    }
    // The object of the record's class with its name only: no id, not registered, not loaded.
    Object* CreateObjectFromFilePartial(const std::string& record);
    // As above, but only when the record's class is `base` or derives from it: a record of
    // another class makes nothing.
    Object* CreateObjectFromFilePartial(const std::string& record, const RTTI_ClassInfo& base);
    // Gives a partly made object its id, registers it and loads it from its record. Nothing for
    // null or id 0.
    void FinishCreateObjectFromFilePartial(Object* object, unsigned int id);
    // Loads the object again from its record; false for null or when there is no table.
    bool LoadObjectData(Object* object);

    // Puts an object that already has an id into the id map (creation does this). False, logged,
    // for an id that another live object holds: the first keeps it.
    bool RegisterObject(Object* object);
    // Any thread, beside any number of other look-ups. The object stays valid until the frame
    // after the one in which it is destroyed.
    Object* GetObjectById(unsigned int id) const;
    // A live object made from the record whose name digest begins with `key` (the lowest id
    // among them), other than `excluded`; null when there is none. A linear search: for rare
    // look-ups such as restoring saved state into a live entity.
    Object* GetObjectByNameKey(unsigned int key, const Object* excluded = nullptr) const;

    // Queues the object for destruction; an entity's attached entities are queued with it and
    // its OnDestroy runs. Null and objects already queued (or being deleted) are ignored.
    // `file` and `line` only name the caller; `file` is kept, not copied, and must outlive the
    // request (a string literal, as every caller passes).
    void DestroyObjectEx(Object* object, const char* file, int line);
    // Makes room to queue `count` more objects, so that a caller about to destroy many at once
    // (a level's unload) does not grow the queue again and again as it goes. The queue grows at
    // least twofold when it must grow, so that many such calls before the queue drains cost each
    // a constant.
    void ReserveDestroyed(std::size_t count);
    // How many objects the queue holds before it must grow again.
    std::size_t GetDestroyQueueCapacity() const;
    // A hint only: starts fetching what destroying these objects will touch in the manager's
    // tables, which are spread over memory by design. A caller destroying many objects in a row
    // asks for the next few while it handles the ones before, and so waits on memory for a
    // batch at once instead of for each object in turn. Reads the objects' ids.
    void PrefetchForDestroy(const Object* const* objects, std::size_t count) const;
    // Deletes at most `count` queued objects, the most recently queued first; each exactly once,
    // also when one's destructor destroys another of the same batch.
    void DestroyPendingObjects(unsigned int count);
    // The same, then goes on deleting, the most recently queued first, until the queue is empty
    // or `budget` has passed since the call began: a frame after a large unload gives back its
    // memory in a few frames, none of them long.
    void DestroyPendingObjects(unsigned int count, std::chrono::nanoseconds budget);
    bool IsObjectOnDeletedList(const Object* object) const;
    unsigned int GetNumDeletedObjects() const;
    unsigned int GetNumObjects() const;

    // Logs every object still registered.
    void LogLeakedObjects() const;
    // Writes the sorted names of all registered objects to "objects.txt".
    void DumpObjectList() const;
    // Logs each creation and destruction.
    void EnableDebugging(bool enabled) { debugging_ = enabled; }

    // The record tables of the depot. GetLoadTable does not load (a path never loaded gives the
    // empty table); LoadTableFile loads on first use. Tables live until ClearCache.
    const LoadTable& GetLoadTable(const std::string& record) const;
    const LoadTable* LoadTableFile(const std::string& record);
    void ClearCache();
    void TableDepotDumpStats() const;

    // Places the id counter (tests of the wrap-around).
    void SetCounterForTest(unsigned int counter, bool wrapped);

private:
    friend class Singleton<ObjectManager>;
    ObjectManager() = default;
    ~ObjectManager();

    // The caller's name is kept as given: a copy cost an allocation for every object queued.
    struct Pending {
        Object* object;
        const char* file;
        int line;
    };

    bool IsIdInUse(unsigned int id) const;
    // Queues an object; under the map lock.
    void QueueLocked(Object* object, const char* file, int line);
    // The object of the class the table's "Class" names, or null.
    static Object* CreateOfRecordClass(const LoadTable& table);

    CriticalSection idLock_;
    mutable CriticalSection mapLock_;
    ObjectIdMap objectsById_;
    std::vector<Pending> pending_;
    // Every object handed over for destruction and not yet deleted: queued, between its queuing
    // and its OnDestroy, or in a batch being deleted.
    ObjectAddressSet handedOver_;
    unsigned int nextCounter_ = 1;
    bool wrapped_ = false;
    TableDepot tableDepot_;
    std::atomic<bool> debugging_{false};
};

} // namespace GAME
