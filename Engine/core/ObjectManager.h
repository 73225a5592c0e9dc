#pragma once

#include "core/CriticalSection.h"
#include "core/EngineApi.h"
#include "core/Singleton.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class Object;

// Gives game objects their 32-bit ids, finds them by id and destroys them late: an object handed
// over for destruction is deleted in a later frame, when nothing of the current frame can still
// use it. Ids hold the local host id in bits 28 to 31 and a counter below; 0 is never an id.
// Any thread: ids are made under the id lock, the id map and the pending list under the map lock
// (re-entrant, since deleting an object may destroy others).
class GAME_API ObjectManager : public Singleton<ObjectManager> {
public:
    static constexpr unsigned int kCounterMask = 0x0FFFFFFF;

    // A new id, 0 when none can be made (the local host id is not known yet).
    unsigned int CreateObjectID();

    // Puts an object that already has an id into the id map (creation does this).
    void RegisterObject(Object* object);
    Object* GetObjectById(unsigned int id) const;

    // Queues the object for destruction; an entity's attached entities are queued with it and
    // its OnDestroy runs. Null and objects already queued are ignored.
    void DestroyObjectEx(Object* object, const char* file, int line);
    // Deletes at most `count` queued objects, the most recently queued first.
    void DestroyPendingObjects(unsigned int count);
    bool IsObjectOnDeletedList(const Object* object) const;
    unsigned int GetNumDeletedObjects() const;
    unsigned int GetNumObjects() const;

    // Logs every object still registered.
    void LogLeakedObjects() const;
    // Writes the sorted names of all registered objects to "objects.txt".
    void DumpObjectList() const;
    void EnableDebugging(bool enabled) { debugging_ = enabled; }

    // Places the id counter (tests of the wrap-around).
    void SetCounterForTest(unsigned int counter, bool wrapped);

private:
    friend class Singleton<ObjectManager>;
    ObjectManager() = default;
    ~ObjectManager();

    struct Pending {
        Object* object;
        std::string file;
        int line;
    };

    bool IsIdInUse(unsigned int id) const;

    CriticalSection idLock_;
    mutable CriticalSection mapLock_;
    std::unordered_map<unsigned int, Object*> objectsById_;
    std::vector<Pending> pending_;
    unsigned int nextCounter_ = 1;
    bool wrapped_ = false;
    bool debugging_ = false;
};

} // namespace GAME
