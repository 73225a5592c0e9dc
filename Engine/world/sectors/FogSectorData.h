#pragma once

#include "world/sectors/SectorData.h"

namespace GAME {

// A fog and light style: the fog colour and parameters, and the light, sky-ambient and
// ground-ambient colours of the sector.
class GAME_API FogSectorData : public SectorData {
public:
    SectorKind GetKind() const override { return SECTOR_FOG; }
    void CopyFrom(const SectorData& other) override;

    Color fogColor{1, 1, 1, 1};
    Color lightColor{1, 1, 1, 1};
    Color skyAmbientColor{1, 1, 1, 1};
    Color groundAmbientColor{1, 1, 1, 1};
    float depthFogDensity = 0.0f;
    float heightFogDensity = 0.0f;
    int depthFogParameter1 = 10;
    int depthFogParameter2 = 50;
    int heightFogParameter1 = 10;
    int heightFogParameter2 = 0;

protected:
    void WriteFields(BinaryWriter& writer) const override;
    void ReadFields(BinaryReader& reader, std::uint32_t sectionVersion) override;
};

} // namespace GAME
