#pragma once

#include "world/sectors/SectorData.h"

#include <string>

namespace GAME {

// The music and ambient sound of a sector.
class GAME_API AmbientSectorData : public SectorData {
public:
    SectorKind GetKind() const override { return SECTOR_AMBIENT; }
    void CopyFrom(const SectorData& other) override;

    std::string musicPlaylist;
    std::string ambientPlaylist;
    std::string eventMusic;

protected:
    void WriteFields(BinaryWriter& writer) const override;
    // Section version 1 has no event music.
    void ReadFields(BinaryReader& reader, std::uint32_t sectionVersion) override;
};

} // namespace GAME
