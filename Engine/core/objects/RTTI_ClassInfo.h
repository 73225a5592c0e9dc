#pragma once

#include "core/EngineApi.h"

#include <string>
#include <vector>

namespace GAME {

class Object;

// The class record of a registered class: its name as records write it, its parent's record and
// a function that makes a new instance. The records of all classes form a tree; static
// initialisers build it at load time in any order, so a child may register before its parent.
// Records are made and destroyed while libraries load and unload; the queries may run on any
// thread.
class GAME_API RTTI_ClassInfo {
public:
    using CreateFunction = Object* (*)();

    RTTI_ClassInfo(const char* name, const RTTI_ClassInfo* parent, CreateFunction create);
    virtual ~RTTI_ClassInfo();
    RTTI_ClassInfo(const RTTI_ClassInfo&) = delete;
    RTTI_ClassInfo& operator=(const RTTI_ClassInfo&) = delete;

    const char* GetName() const { return name_.c_str(); }
    const RTTI_ClassInfo* GetParent() const { return parent_; }
    // Direct subclasses in registration order.
    std::vector<const RTTI_ClassInfo*> GetChildren() const;

    // True when this class is `other` or derives from it. Two records with equal names count as
    // the same class.
    bool IsA(const RTTI_ClassInfo& other) const;
    bool IsA(const RTTI_ClassInfo* other) const { return other != nullptr && IsA(*other); }
    // A new object of the class called `name` in this record's subtree (depth first, pre-order),
    // or null.
    Object* CreateByName(const char* name) const;

private:
    bool IsSameAs(const RTTI_ClassInfo& other) const;

    std::string name_;
    const RTTI_ClassInfo* parent_;
    CreateFunction create_;
};

} // namespace GAME

// Declares the class record of a registered class inside its class body.
#define GAME_DECLARE_CLASS(ClassName)                                                          \
public:                                                                                        \
    static ::GAME::RTTI_ClassInfo classInfo;                                                   \
    static ::GAME::Object* RTTI_new();                                                         \
    const ::GAME::RTTI_ClassInfo* GetClassInfo() const override { return &ClassName::classInfo; } \
                                                                                               \
private:

// Defines the class record of a registered class in its source file, under its parent's record.
#define GAME_DEFINE_CLASS(ClassName, ParentName)                                               \
    ::GAME::Object* ClassName::RTTI_new() { return new ClassName; }                            \
    ::GAME::RTTI_ClassInfo ClassName::classInfo(#ClassName, &ParentName::classInfo, &ClassName::RTTI_new);
