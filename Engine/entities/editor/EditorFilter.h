#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/threads/Timer.h"

#include <map>
#include <memory>

namespace GAME {

// Lets the editing tools hide whole categories of placed objects. Objects register with a
// category; each category has a filtered flag; Sync, which the tools call every frame, applies
// the flags to the registered entities at most every kSyncIntervalMilliseconds, so that flipping
// a category costs one pass over the objects rather than one per frame.
//
// One per process (Get makes it on first use; the engine destroys it at shut-down). Main thread.
class GAME_API EditorFilter : public Singleton<EditorFilter> {
public:
    // The categories 1 to 7; the tools give the others their meaning.
    enum EditorFilterType : int {
        EDITOR_FILTER_FIRST = 1,
        EDITOR_FILTER_LIGHT = 4,
        EDITOR_FILTER_LAST = 7,
    };

    static constexpr int kSyncIntervalMilliseconds = 500;

    // Only an existing category is changed.
    void SetFilter(EditorFilterType type, bool filtered);
    // False for a category that does not exist.
    bool GetFilter(EditorFilterType type) const;
    void SetFilterAll();
    void SetFilterNone();
    // True when every category is filtered (also when there are none).
    bool GetFilterAll() const;
    // True when no category is filtered.
    bool GetFilterNone() const;

    // Registers the object as shown, in the category, replacing any earlier entry of the id; an
    // id of 0 is ignored.
    void AddFilterObject(unsigned int id, EditorFilterType type);
    void RemoveFilterObject(unsigned int id);
    // The hidden state as last applied; false for an id that is not registered.
    bool IsObjectFiltered(unsigned int id) const;
    int GetNumFilterObjects() const { return static_cast<int>(objects_.size()); }

    // Shows or hides every registered entity whose category's flag differs from its applied
    // state, unless the last sync was kSyncIntervalMilliseconds ago or less.
    void Sync();

    // Measures the time between syncs with this clock from now on (tests give their own).
    void SetTimer(std::unique_ptr<Timer> timer);

private:
    friend class Singleton<EditorFilter>;
    EditorFilter();
    ~EditorFilter() = default;

    struct FilterObject {
        bool hidden = false;
        EditorFilterType type = EDITOR_FILTER_FIRST;
    };

    // The object of the id, when it is an entity, is shown or hidden.
    void HideShowObject(unsigned int id, bool hide) const;

    std::map<EditorFilterType, bool> filters_;
    std::map<unsigned int, FilterObject> objects_;
    std::unique_ptr<Timer> timer_;
};

} // namespace GAME
