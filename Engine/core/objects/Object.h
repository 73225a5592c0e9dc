#pragma once

#include "core/EngineApi.h"
#include "core/objects/RTTI_ClassInfo.h"

#include <string>

namespace GAME {

class LoadTable;

// The base of every class that can be made from a record. Objects are made through their class
// record, given an id by the object manager and destroyed through it.
class GAME_API Object {
public:
    static RTTI_ClassInfo classInfo;
    static Object* RTTI_new();

    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object() = default;

    virtual const RTTI_ClassInfo* GetClassInfo() const { return &classInfo; }
    // Reads the object's record; the base reads nothing.
    virtual void Load(const LoadTable& table);
    // Called once by the object manager, outside its locks, when a registered object is
    // destroyed and before it joins the queue of objects to delete; the base does nothing.
    virtual void ReleaseForDestroy() {}

    // Whether the object's class is `info` or derives from it.
    bool IsA(const RTTI_ClassInfo& info) const { return GetClassInfo()->IsA(info); }

    unsigned int GetObjectId() const { return objectId_; }
    void SetObjectId(unsigned int id) { objectId_ = id; }
    const char* GetObjectName() const { return name_.c_str(); }
    // The first word of the name's digest.
    unsigned int GetObjectNameHash() const { return nameHash_; }
    // Stores the name (the record path the object was made from) and its hash.
    void SetObjectName(const std::string& name);

private:
    std::string name_;
    unsigned int nameHash_ = 0;
    unsigned int objectId_ = 0;
};

} // namespace GAME
