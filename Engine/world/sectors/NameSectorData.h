#pragma once

#include "world/sectors/SectorData.h"

#include <string>

namespace GAME {

// A place name shown when the player enters the sector.
class GAME_API NameSectorData : public SectorData {
public:
    SectorKind GetKind() const override { return SECTOR_NAME; }
    void CopyFrom(const SectorData& other) override;

    std::string displayName = "tagNothing";
    bool onlyShowOnce = true;
    bool textCinematic = false;

protected:
    void WriteFields(BinaryWriter& writer) const override;
    // Section version 1 has no onlyShowOnce (it stays true).
    void ReadFields(BinaryReader& reader, std::uint32_t sectionVersion) override;
};

} // namespace GAME
