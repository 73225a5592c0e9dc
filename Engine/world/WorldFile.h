#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/IntVec3.h"
#include "world/regions/RegionId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;

// A world file (.wrl) read into memory until the world has built its regions from it: the quest
// files, the region records, and the raw icon and instance-group chunks. Versions 5 and later are
// chunked (version 6 adds each region's zone record); versions below 5 are the legacy form
// without chunks. Any thread; a plain value.
class GAME_API WorldFile {
public:
    struct Region {
        std::string name;
        std::string zoneRecord;
        ABBox box;
        IntVec3 offset;
        RegionId id;
    };

    // False, with the reason logged, for a file that is not a world file, a chunk or chunk header
    // that runs past the end, quest-file, region or icon records that do not fill their chunk, a
    // missing region chunk (or, in version 6, any of the four chunks the world writes), or a
    // legacy region that skips past the end. Chunks of other kinds are skipped.
    bool Read(BinaryReader& reader);

    unsigned int GetNumQuestFiles() const { return static_cast<unsigned int>(questFiles_.size()); }
    const std::string& GetQuestFile(unsigned int index) const { return questFiles_.at(index); }
    unsigned int GetNumRegions() const { return static_cast<unsigned int>(regions_.size()); }
    const Region& GetRegion(unsigned int index) const { return regions_.at(index); }
    const std::vector<std::uint8_t>& GetIconData() const { return iconData_; }
    const std::vector<std::uint8_t>& GetInstanceData() const { return instanceData_; }
    int GetVersion() const { return version_; }

private:
    bool ReadLegacy(BinaryReader& reader);
    bool ReadRegions(BinaryReader& reader);
    bool ReadQuestFiles(BinaryReader& reader);
    // Whether the icon chunk holds one record per region and nothing more.
    bool CheckIcons() const;

    int version_ = 0;
    std::vector<std::string> questFiles_;
    std::vector<Region> regions_;
    std::vector<std::uint8_t> iconData_;
    std::vector<std::uint8_t> instanceData_;
};

} // namespace GAME
