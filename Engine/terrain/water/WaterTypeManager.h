#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace GAME {

class WaterType;

// The process-wide table of water types, shared by the water of every loaded level. Each type
// has a reference count: layers and rivers take a counted reference by name and give it back,
// and a type goes with its last reference. Names compare ignoring case.
//
// Threads: any. One lock covers every operation, since the levels' loading threads add and take
// types while the main thread releases and renames them. The types themselves are not locked:
// a type's values belong to the thread that uses the levels holding it.
class GAME_API WaterTypeManager : public Singleton<WaterTypeManager> {
public:
    bool IsWaterType(const std::string& name) const;
    // The named type with its count raised by one; null when there is none.
    WaterType* GetWaterType(const std::string& name);
    // Drops one reference; true when that was the last and the type is gone. False for null or
    // a type not in the table.
    bool ReleaseWaterType(const WaterType* type);
    // The type of that name with its count raised, or a new one of default values and count 1.
    WaterType* CreateWaterType(const std::string& name);
    // A copy of the type entered with count 1; null when a type of its name exists already.
    WaterType* AddWaterType(const WaterType& type);
    // False when newName is taken or oldName names no type.
    bool RenameWaterType(const std::string& oldName, const std::string& newName);
    // The names of every type, in table order.
    void GetWaterTypeNames(std::vector<std::string>& names) const;

private:
    friend class Singleton<WaterTypeManager>;

    struct WaterTypeRef {
        std::unique_ptr<WaterType> type; // null: a free entry
        int references = 0;
    };

    WaterTypeManager();
    // Types still referenced are destroyed all the same, each with a warning.
    ~WaterTypeManager();

    WaterTypeRef* FindWaterType(const std::string& name);
    const WaterTypeRef* FindWaterType(const std::string& name) const;
    // Enters the type with count 1 in the first free entry and loads its resources.
    WaterType* AddWaterTypeReference(std::unique_ptr<WaterType> type);

    mutable std::mutex mutex_;
    std::vector<WaterTypeRef> types_;
};

} // namespace GAME
