#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/objects/TrackerProperty.h"
#include "core/threads/CriticalSection.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME {


// A process-wide store of named statistics that game code sets, counts up or down or appends to,
// each filed under a category and a name. The category "FrameStats" is reset every frame by
// Update and shown on screen by DisplayFrameStats.
// An operation on a property of another type than it needs logs an error and changes nothing;
// the getters then give their default (0 or the empty string), as they do for a missing
// property (silently) and for a list index past the end.
// Any thread: one lock is held for the whole of each operation. Values are returned by copy, so
// nothing handed out points into the store.
class GAME_API Tracker : public Singleton<Tracker> {
public:
    static constexpr const char* kFrameStats = "FrameStats";

    int GetInt(const char* category, const char* name) const;
    int GetInt(const char* category, const char* name, unsigned int index) const;
    float GetReal(const char* category, const char* name) const;
    float GetReal(const char* category, const char* name, unsigned int index) const;
    std::string GetString(const char* category, const char* name) const;
    std::string GetString(const char* category, const char* name, unsigned int index) const;
    // The number of elements of a list, 0 for a single value or a missing property.
    unsigned int GetCount(const char* category, const char* name) const;

    void SetInt(const char* category, const char* name, int value);
    // A new name starts at 1 (increment) or -1 (decrement).
    void IncrementInt(const char* category, const char* name);
    void DecrementInt(const char* category, const char* name);
    void SetReal(const char* category, const char* name, float value);
    void SetString(const char* category, const char* name, const std::string& value);
    // Appends to a list, made empty first when the name is new.
    void PushInt(const char* category, const char* name, int value);
    void PushReal(const char* category, const char* name, float value);
    void PushString(const char* category, const char* name, const std::string& value);

    // Resets every property of "FrameStats".
    void Update(int elapsedMilliseconds);
    // Adds "name - value" for every property of "FrameStats", in name order, to the engine's
    // statistics text.
    void DisplayFrameStats() const;
    // The lines DisplayFrameStats shows.
    std::vector<std::string> GetFrameStatsLines() const;
    // Deletes every property.
    void Clear();
    // Saving is not supported: always false.
    bool Save(const std::string& path);

private:
    friend class Singleton<Tracker>;
    Tracker() = default;
    virtual ~Tracker();

    using Category = std::map<std::string, std::unique_ptr<TrackerProperty>>;

    const TrackerProperty* GetProperty(const char* category, const char* name) const;
    TrackerProperty* GetProperty(const char* category, const char* name);
    void SetProperty(const char* category, const char* name, std::unique_ptr<TrackerProperty> property);
    // The property of kind P under the name, made when the name is new; null (and the
    // operation's message logged) when the name holds another type.
    template <class P>
    P* FindOrMake(const char* category, const char* name, const char* operation);
    // The property of kind P, or null: silently when missing, logged when of another type.
    template <class P>
    const P* FindForGet(const char* category, const char* name, const char* operation) const;

    mutable CriticalSection lock_;
    std::map<std::string, Category> categories_;
};

} // namespace GAME
