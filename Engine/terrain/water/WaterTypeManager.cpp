/*
 * Keeps the water-type table as a vector of owned types with reference counts. A freed entry is
 * nulled and reused by the next added type rather than erased. Every public method takes the one
 * mutex and then works through the unlocked FindWaterType, so lookups, count changes and new
 * entries never interleave. A new type's LoadResources runs while that lock is held.
 */
#include "terrain/water/WaterTypeManager.h"

#include "core/system/Log.h"
#include "terrain/water/WaterType.h"

#include <algorithm>

namespace GAME {

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Lengths must match, since the four-iterator std::equal returns false otherwise. Only ASCII
// letters fold, so "River" and "RIVER" match, but every other byte must be equal.
bool SameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

} // namespace

WaterTypeManager::WaterTypeManager() = default;

WaterTypeManager::~WaterTypeManager()
{
    for (WaterTypeRef& entry : types_) {
        if (entry.type == nullptr)
            continue;
        LogMessage(LOG_WARNING, "Warning: removing water type '%s' with '%u' references remaining.",
                   entry.type->GetName().c_str(), static_cast<unsigned int>(entry.references));
        entry.type.reset();
    }
}

WaterTypeManager::WaterTypeRef* WaterTypeManager::FindWaterType(const std::string& name)
{
    for (WaterTypeRef& entry : types_) {
        if (entry.type != nullptr && SameName(entry.type->GetName(), name))
            return &entry;
    }
    return nullptr;
}

// Shares the one search through const_cast. Neither overload locks, so callers must already hold
// mutex_.
const WaterTypeManager::WaterTypeRef* WaterTypeManager::FindWaterType(const std::string& name) const
{
    return const_cast<WaterTypeManager*>(this)->FindWaterType(name);
}

bool WaterTypeManager::IsWaterType(const std::string& name) const
{
    const std::lock_guard lock(mutex_);
    return FindWaterType(name) != nullptr;
}

WaterType* WaterTypeManager::GetWaterType(const std::string& name)
{
    const std::lock_guard lock(mutex_);
    WaterTypeRef* entry = FindWaterType(name);
    if (entry == nullptr)
        return nullptr;
    ++entry->references;
    return entry->type.get();
}

bool WaterTypeManager::ReleaseWaterType(const WaterType* type)
{
    if (type == nullptr)
        return false;
    const std::lock_guard lock(mutex_);
    const auto entry =
        std::find_if(types_.begin(), types_.end(), [type](const WaterTypeRef& e) { return e.type.get() == type; });
    if (entry == types_.end())
        return false;
    // The count never drops below 0, so releasing an entry whose count is already 0 frees it.
    if (entry->references > 0)
        --entry->references;
    if (entry->references > 0)
        return false;
    // The entry stays in the vector as a free slot, so the other entries keep their positions and
    // table order.
    entry->type.reset();
    entry->references = 0;
    return true;
}

WaterType* WaterTypeManager::CreateWaterType(const std::string& name)
{
    const std::lock_guard lock(mutex_);
    // An existing type is returned as it is; its values are not reset to defaults.
    if (WaterTypeRef* entry = FindWaterType(name)) {
        ++entry->references;
        return entry->type.get();
    }
    return AddWaterTypeReference(std::make_unique<WaterType>(name));
}

WaterType* WaterTypeManager::AddWaterType(const WaterType& type)
{
    const std::lock_guard lock(mutex_);
    if (FindWaterType(type.GetName()) != nullptr)
        return nullptr;
    return AddWaterTypeReference(std::make_unique<WaterType>(type));
}

WaterType* WaterTypeManager::AddWaterTypeReference(std::unique_ptr<WaterType> type)
{
    // Taken before the move, since type is empty afterwards.
    WaterType* const added = type.get();
    const auto free = std::find_if(types_.begin(), types_.end(), [](const WaterTypeRef& e) { return e.type == nullptr; });
    if (free != types_.end())
        *free = WaterTypeRef{std::move(type), 1};
    else
        types_.push_back(WaterTypeRef{std::move(type), 1});
    added->LoadResources();
    return added;
}

bool WaterTypeManager::RenameWaterType(const std::string& oldName, const std::string& newName)
{
    const std::lock_guard lock(mutex_);
    // Checked first, so a rename that changes only case, such as "lake" to "Lake", finds the old
    // entry itself and fails.
    if (FindWaterType(newName) != nullptr)
        return false;
    WaterTypeRef* entry = FindWaterType(oldName);
    if (entry == nullptr)
        return false;
    entry->type->SetName(newName);
    return true;
}

void WaterTypeManager::GetWaterTypeNames(std::vector<std::string>& names) const
{
    const std::lock_guard lock(mutex_);
    names.clear();
    for (const WaterTypeRef& entry : types_) {
        if (entry.type != nullptr)
            names.push_back(entry.type->GetName());
    }
}

} // namespace GAME
