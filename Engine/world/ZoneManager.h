#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class Region;

// A page of the teleport map: one per act of the game.
enum ZonePage : int {
    ZONE_PAGE_FIRST = 0,
    ZONE_PAGE_SECOND = 1,
    ZONE_PAGE_THIRD = 2,
    ZONE_PAGE_FOURTH = 3,
};

// The zones of the teleport map: for each page the zone records it lists (record "FirstZoneList"
// to "FourthZoneList" of the teleport map record), and for each zone record its name tags, map
// index and a key colour drawn at random when the record is read. Regions name their zone by its
// record and take their tint from it; the interface draws a key of every zone.
//
// One per process, made by the first Get, which reads every record (a teleport map record that
// cannot be loaded leaves the manager empty); nothing changes afterwards, so any thread may ask
// it. RenderKey belongs to the main thread.
class GAME_API ZoneManager : public Singleton<ZoneManager> {
public:
    static constexpr const char* kTeleportMapRecord = "Records/InGameUI/TeleportMap/TeleportMap.dbr";
    static constexpr int kNumPages = 4;

    // What the interface shows of a zone.
    struct ZoneData {
        std::string zoneNameTag;
        std::string teleportNameTag;
        std::uint32_t words[2] = {0, 0};
        int mapIndex = 0;
        // The key colour, each channel a whole number of 255ths below 1.
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
    };

    // The zone records of the page, in record order; any page past the third gives the fourth.
    const std::vector<std::string>& GetZoneList(ZonePage page) const;
    // The data of exactly that record path; null when it was not loaded.
    const ZoneData* GetZoneData(const std::string& record) const;
    // The first page listing the region's zone record; the first page for a null region or a
    // zone no page lists.
    ZonePage GetActFromRegion(const Region* region) const;
    // One key line per zone, in record-path order, 34 pixels apart from the top: a white square
    // of 30 pixels holding the zone's colour, and the zone's name beside it.
    void RenderKey(GraphicsCanvas& canvas) const;

private:
    friend class Singleton<ZoneManager>;
    ZoneManager();

    void LoadDBR(const std::string& record);
    void RenderZoneKey(int x, int y, const ZoneData& zone, GraphicsCanvas& canvas) const;

    std::vector<std::string> zoneLists_[kNumPages];
    std::map<std::string, ZoneData> zones_;
};

} // namespace GAME
