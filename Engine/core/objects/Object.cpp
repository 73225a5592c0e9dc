/*
 * Defines Object's class record, whose factory makes a plain Object, and keeps the stored name
 * hash in step with the name.
 */
#include "core/objects/Object.h"

#include "core/objects/Name.h"

namespace GAME {

RTTI_ClassInfo Object::classInfo("Object", nullptr, &Object::RTTI_new);

Object* Object::RTTI_new()
{
    return new Object;
}

void Object::Load(const LoadTable&) {}

void Object::SetObjectName(const std::string& name)
{
    name_ = name;
    nameHash_ = Name::Create(name_.c_str()).Hash();
}

} // namespace GAME
