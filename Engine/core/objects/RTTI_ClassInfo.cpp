#include "core/objects/RTTI_ClassInfo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace GAME {

namespace {

// The children of every record, kept apart from the records: a child's static initialiser may run
// before its parent's, and the parent's address is all it needs to register. Never destroyed, so
// that records destroyed late at exit still find it.
struct ClassTree {
    std::mutex mutex;
    std::unordered_map<const RTTI_ClassInfo*, std::vector<const RTTI_ClassInfo*>> children;
};

ClassTree& Tree()
{
    static ClassTree* const tree = new ClassTree;
    return *tree;
}

} // namespace

RTTI_ClassInfo::RTTI_ClassInfo(const char* name, const RTTI_ClassInfo* parent, CreateFunction create)
    : name_(name != nullptr ? name : ""), parent_(parent), create_(create)
{
    if (parent_ == nullptr)
        return;
    ClassTree& tree = Tree();
    std::lock_guard lock(tree.mutex);
    tree.children[parent_].push_back(this);
}

RTTI_ClassInfo::~RTTI_ClassInfo()
{
    ClassTree& tree = Tree();
    std::lock_guard lock(tree.mutex);
    if (parent_ != nullptr) {
        const auto siblings = tree.children.find(parent_);
        if (siblings != tree.children.end()) {
            auto& list = siblings->second;
            const auto found = std::find(list.begin(), list.end(), this);
            if (found != list.end())
                list.erase(found);
        }
    }
    tree.children.erase(this);
}

std::vector<const RTTI_ClassInfo*> RTTI_ClassInfo::GetChildren() const
{
    ClassTree& tree = Tree();
    std::lock_guard lock(tree.mutex);
    const auto found = tree.children.find(this);
    return found != tree.children.end() ? found->second : std::vector<const RTTI_ClassInfo*>{};
}

bool RTTI_ClassInfo::IsSameAs(const RTTI_ClassInfo& other) const
{
    return this == &other || name_ == other.name_;
}

bool RTTI_ClassInfo::IsA(const RTTI_ClassInfo& other) const
{
    for (const RTTI_ClassInfo* record = this; record != nullptr; record = record->parent_) {
        if (record->IsSameAs(other))
            return true;
    }
    return false;
}

Object* RTTI_ClassInfo::CreateByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (name_ == name)
        return create_ != nullptr ? create_() : nullptr;
    for (const RTTI_ClassInfo* child : GetChildren()) {
        if (Object* object = child->CreateByName(name))
            return object;
    }
    return nullptr;
}

} // namespace GAME
