#pragma once

#include "core/EngineApi.h"
#include "core/IntVec3.h"

#include <string>
#include <utility>

namespace GAME {

// One region of the world, holding one level that loads and unloads in the background. This is
// the part the engine core relies on; the rest comes with the world.
class GAME_API Region {
public:
    Region(std::string name, int index) : name_(std::move(name)), index_(index) {}
    virtual ~Region() = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    const std::string& GetName() const { return name_; }
    int GetRegionIndex() const { return index_; }
    const IntVec3& GetOffsetFromWorld() const { return offset_; }
    // Whether the region's level is loaded; entities of regions without one are not updated.
    virtual bool IsLevelLoaded() const { return false; }
    bool IsUnderground() const { return false; }

private:
    std::string name_;
    int index_;
    IntVec3 offset_;
};

} // namespace GAME
