/*
 * Builds the teleport-map zone tables once, in the constructor. Each of the four page fields lists
 * zone record paths. Each path is normalised with FileSystem::ConvertFileName, appended to that
 * page's list, and loaded into zones_ under the normalised path. Lookups by page, by record and by
 * region read these tables; GetActFromRegion normalises the region's zone record the same way so
 * the paths match. RenderKey draws a colour swatch and a name for each loaded zone.
 */
#include "world/ZoneManager.h"

#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "data/database/LoadTable.h"
#include "data/files/FileSystem.h"
#include "data/localization/LocalizationManager.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/StyleManager.h"
#include "world/regions/Region.h"

#include <algorithm>

namespace GAME {

namespace {

// These are indexed by ZonePage value, so entry 0 fills the first page.
constexpr const char* kPageFields[ZoneManager::kNumPages] = {"FirstZoneList", "SecondZoneList", "ThirdZoneList",
                                                              "FourthZoneList"};
constexpr const char* kKeyFontStyle = "Records/UI/FontStyles/LargeTabText_White.dbr";
constexpr int kKeySpacing = 34;
constexpr float kKeySize = 30.0f;

// A channel of a key colour: 0 to 254 255ths.
float RandomChannel()
{
    // Random() % 255 gives 0 to 254. Scaled by about 1/255, 254 becomes about 0.996, so a channel
    // never reaches 1.
    return static_cast<float>(Random() % 255) * 0.003921569f;
}

} // namespace

ZoneManager::ZoneManager()
{
    const LoadTable* teleportMap = ObjectManager::Get()->LoadTableFile(kTeleportMapRecord);
    // Without the teleport map every page list and the zone table stay empty.
    if (teleportMap == nullptr)
        return;
    for (int page = 0; page < kNumPages; ++page) {
        const unsigned int count = teleportMap->GetNumElementsForField(kPageFields[page]);
        for (unsigned int i = 0; i < count; ++i) {
            const std::string record = FileSystem::ConvertFileName(teleportMap->GetArrayValue(kPageFields[page], i, ""));
            // The path is listed even if LoadDBR cannot load it, so GetZoneData may return null
            // for a listed record.
            zoneLists_[page].push_back(record);
            LoadDBR(record);
        }
    }
}

void ZoneManager::LoadDBR(const std::string& record)
{
    const LoadTable* table = ObjectManager::Get()->LoadTableFile(record);
    if (table == nullptr)
        return;
    ZoneData zone;
    zone.zoneNameTag = table->GetValue("ZoneNameTag", "");
    zone.r = RandomChannel();
    zone.g = RandomChannel();
    zone.b = RandomChannel();
    zone.mapIndex = table->GetInt("mapIndex", 0);
    zone.teleportNameTag = table->GetValue("TeleportNameTag", "");
    // A record listed on two pages is loaded twice, and the second load replaces the first with a
    // new random colour.
    zones_[record] = zone;
}

const std::vector<std::string>& ZoneManager::GetZoneList(ZonePage page) const
{
    // Any page outside 0 to 2, negative ones included, returns the fourth list.
    return page >= ZONE_PAGE_FIRST && page <= ZONE_PAGE_THIRD ? zoneLists_[page] : zoneLists_[ZONE_PAGE_FOURTH];
}

const ZoneManager::ZoneData* ZoneManager::GetZoneData(const std::string& record) const
{
    const auto found = zones_.find(record);
    return found != zones_.end() ? &found->second : nullptr;
}

ZonePage ZoneManager::GetActFromRegion(const Region* region) const
{
    if (region == nullptr)
        return ZONE_PAGE_FIRST;
    // This is normalised like the constructor's paths, so both sides compare in the same form.
    const std::string record = FileSystem::ConvertFileName(region->GetZoneRecord());
    for (int page = 0; page < kNumPages; ++page) {
        const std::vector<std::string>& list = zoneLists_[page];
        // A zone listed on several pages belongs to the first of them.
        if (std::find(list.begin(), list.end(), record) != list.end())
            return static_cast<ZonePage>(page);
    }
    return ZONE_PAGE_FIRST;
}

void ZoneManager::RenderKey(GraphicsCanvas& canvas) const
{
    int y = 0;
    // zones_ is a std::map, so the key runs in sorted record-path order, not page order.
    for (const auto& entry : zones_) {
        RenderZoneKey(0, y, entry.second, canvas);
        y += kKeySpacing;
    }
}

void ZoneManager::RenderZoneKey(int x, int y, const ZoneData& zone, GraphicsCanvas& canvas) const
{
    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    canvas.RenderRect(Rect(left, top, kKeySize, kKeySize), Color(1.0f, 1.0f, 1.0f, 1.0f));
    // A square inset by one pixel on each side leaves a one-pixel white border around the zone
    // colour.
    canvas.RenderRect(Rect(left + 1.0f, top + 1.0f, kKeySize - 2.0f, kKeySize - 2.0f),
                      Color(zone.r, zone.g, zone.b, 1.0f));
    const FontStyle* style = StyleManager::Get()->GetStyle(kKeyFontStyle);
    // Without the font style, the swatch is drawn but not the name.
    if (style == nullptr)
        return;
    const char16_t* text = LocalizationManager::Instance()->Localize("SimpleStringFormat", zone.zoneNameTag);
    // The name starts 40 pixels right of the swatch's left edge, clear of the 30-pixel square, and
    // 10 pixels down.
    canvas.RenderText(left + 40.0f, top + 10.0f, std::u16string_view(text), *style, style->colour);
}

} // namespace GAME
