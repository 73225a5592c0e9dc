/*
 * Stores named statistics grouped by category, each a typed property: an int, real or string, or a
 * list of one of these. Every public method takes lock_. Setters find the property or make one of
 * the requested type, while getters only find it; both log and do nothing when the stored type
 * differs. Update resets the properties in the frame-stats category, and GetFrameStatsLines
 * formats them for on-screen display.
 */
#include "core/objects/Tracker.h"

#include "core/Engine.h"
#include "core/objects/TrackerProperty.h"
#include "core/system/Log.h"

namespace GAME {

namespace {

// Names the failing operation and the key so that a mismatch can be traced in the log.
void LogInvalidType(const char* operation, const char* category, const char* name)
{
    LogMessage(LOG_ERROR, "Tracker::%s has encountered an invalid type for property (%s, %s)", operation, category,
               name);
}

// An index past the end gives the fallback: for a list of 3 values, index 3 returns `fallback`.
template <class T>
T ElementOr(const std::vector<T>& values, unsigned int index, T fallback)
{
    return index < values.size() ? values[index] : fallback;
}

} // namespace

Tracker::~Tracker() = default;

// A missing category and a missing name both give null. This function takes no lock itself; every
// caller in this file holds lock_.
const TrackerProperty* Tracker::GetProperty(const char* category, const char* name) const
{
    const auto inCategory = categories_.find(category);
    if (inCategory == categories_.end())
        return nullptr;
    const auto found = inCategory->second.find(name);
    return found != inCategory->second.end() ? found->second.get() : nullptr;
}

TrackerProperty* Tracker::GetProperty(const char* category, const char* name)
{
    return const_cast<TrackerProperty*>(static_cast<const Tracker*>(this)->GetProperty(category, name));
}

void Tracker::SetProperty(const char* category, const char* name, std::unique_ptr<TrackerProperty> property)
{
    // operator[] creates the category and the name on first use; a property already under the key
    // is replaced and the old one destroyed.
    categories_[category][name] = std::move(property);
}

// Used by every setter: a missing key gets a new default-constructed property of type P. A key
// that holds another type is logged and left untouched, so SetInt on a name that holds a real
// changes nothing.
template <class P>
P* Tracker::FindOrMake(const char* category, const char* name, const char* operation)
{
    TrackerProperty* property = GetProperty(category, name);
    if (property == nullptr) {
        auto made = std::make_unique<P>();
        // The pointer is taken before the move; it stays valid because the map keeps the same
        // object alive.
        P* result = made.get();
        SetProperty(category, name, std::move(made));
        return result;
    }
    if (property->GetType() != P::kTypeNumber) {
        LogInvalidType(operation, category, name);
        return nullptr;
    }
    return static_cast<P*>(property);
}

// Unlike FindOrMake, this makes nothing, and a missing key is not logged; only a type mismatch is.
template <class P>
const P* Tracker::FindForGet(const char* category, const char* name, const char* operation) const
{
    const TrackerProperty* property = GetProperty(category, name);
    if (property == nullptr)
        return nullptr;
    if (property->GetType() != P::kTypeNumber) {
        LogInvalidType(operation, category, name);
        return nullptr;
    }
    return static_cast<const P*>(property);
}

int Tracker::GetInt(const char* category, const char* name) const
{
    CriticalSectionLock lock(lock_);
    const auto* property = FindForGet<TrackerIntProperty>(category, name, "GetInt");
    // A missing key and a type mismatch both read as 0.
    return property != nullptr ? property->Value() : 0;
}

int Tracker::GetInt(const char* category, const char* name, unsigned int index) const
{
    CriticalSectionLock lock(lock_);
    const auto* property = FindForGet<TrackerIntListProperty>(category, name, "GetInt");
    // This overload reads the list type only, so a plain int property under the same name is a
    // mismatch here.
    return property != nullptr ? ElementOr(property->Values(), index, 0) : 0;
}

float Tracker::GetReal(const char* category, const char* name) const
{
    CriticalSectionLock lock(lock_);
    const auto* property = FindForGet<TrackerRealProperty>(category, name, "GetReal");
    return property != nullptr ? property->Value() : 0.0f;
}

float Tracker::GetReal(const char* category, const char* name, unsigned int index) const
{
    CriticalSectionLock lock(lock_);
    const auto* property = FindForGet<TrackerRealListProperty>(category, name, "GetReal");
    return property != nullptr ? ElementOr(property->Values(), index, 0.0f) : 0.0f;
}

std::string Tracker::GetString(const char* category, const char* name) const
{
    CriticalSectionLock lock(lock_);
    const auto* property = FindForGet<TrackerStringProperty>(category, name, "GetString");
    return property != nullptr ? property->Value() : std::string();
}

std::string Tracker::GetString(const char* category, const char* name, unsigned int index) const
{
    CriticalSectionLock lock(lock_);
    const auto* property = FindForGet<TrackerStringListProperty>(category, name, "GetString");
    return property != nullptr ? ElementOr(property->Values(), index, std::string()) : std::string();
}

unsigned int Tracker::GetCount(const char* category, const char* name) const
{
    CriticalSectionLock lock(lock_);
    // This takes whatever type is stored and does no type check.
    const TrackerProperty* property = GetProperty(category, name);
    return property != nullptr ? property->GetCount() : 0;
}

void Tracker::SetInt(const char* category, const char* name, int value)
{
    CriticalSectionLock lock(lock_);
    if (auto* property = FindOrMake<TrackerIntProperty>(category, name, "SetInt"))
        property->Value() = value;
}

void Tracker::IncrementInt(const char* category, const char* name)
{
    CriticalSectionLock lock(lock_);
    // A missing name is made first, so the first increment adds 1 to a new property's default
    // value.
    if (auto* property = FindOrMake<TrackerIntProperty>(category, name, "IncrementInt"))
        property->Value() += 1;
}

void Tracker::DecrementInt(const char* category, const char* name)
{
    CriticalSectionLock lock(lock_);
    // The message's spelling is the one log readers have always searched for.
    if (auto* property = FindOrMake<TrackerIntProperty>(category, name, "DevrementInt"))
        property->Value() -= 1;
}

void Tracker::SetReal(const char* category, const char* name, float value)
{
    CriticalSectionLock lock(lock_);
    if (auto* property = FindOrMake<TrackerRealProperty>(category, name, "SetReal"))
        property->Value() = value;
}

void Tracker::SetString(const char* category, const char* name, const std::string& value)
{
    CriticalSectionLock lock(lock_);
    if (auto* property = FindOrMake<TrackerStringProperty>(category, name, "SetString"))
        property->Value() = value;
}

void Tracker::PushInt(const char* category, const char* name, int value)
{
    CriticalSectionLock lock(lock_);
    if (auto* property = FindOrMake<TrackerIntListProperty>(category, name, "PushInt"))
        property->Values().push_back(value);
}

void Tracker::PushReal(const char* category, const char* name, float value)
{
    CriticalSectionLock lock(lock_);
    if (auto* property = FindOrMake<TrackerRealListProperty>(category, name, "PushReal"))
        property->Values().push_back(value);
}

void Tracker::PushString(const char* category, const char* name, const std::string& value)
{
    CriticalSectionLock lock(lock_);
    if (auto* property = FindOrMake<TrackerStringListProperty>(category, name, "PushString"))
        property->Values().push_back(value);
}

// The elapsed time is ignored; only the frame-stats category is reset, so its properties start
// each frame afresh.
void Tracker::Update(int)
{
    CriticalSectionLock lock(lock_);
    const auto frameStats = categories_.find(kFrameStats);
    if (frameStats == categories_.end())
        return;
    for (auto& [name, property] : frameStats->second)
        property->Reset();
}

std::vector<std::string> Tracker::GetFrameStatsLines() const
{
    CriticalSectionLock lock(lock_);
    std::vector<std::string> lines;
    const auto frameStats = categories_.find(kFrameStats);
    if (frameStats == categories_.end())
        return lines;
    // Each line reads "name - value", in the map's iteration order.
    for (const auto& [name, property] : frameStats->second) {
        std::string value;
        property->ToString(value);
        lines.push_back(name + " - " + value);
    }
    return lines;
}

void Tracker::DisplayFrameStats() const
{
    CriticalSectionLock lock(lock_);
    // Without an engine there is nowhere to show the lines, so nothing is done.
    if (gEngine == nullptr)
        return;
    for (const std::string& line : GetFrameStatsLines())
        gEngine->AddStatisticText("%s", line.c_str());
}

void Tracker::Clear()
{
    CriticalSectionLock lock(lock_);
    // This removes every category, frame stats included; later setters create properties anew.
    categories_.clear();
}

bool Tracker::Save(const std::string&)
{
    CriticalSectionLock lock(lock_);
    return false;
}

} // namespace GAME
