#pragma once

#include "world/sectors/SectorData.h"

namespace GAME {

// A boss-music zone: its presence is all it says.
class GAME_API BossSectorData : public SectorData {
public:
    SectorKind GetKind() const override { return SECTOR_BOSS; }
};

} // namespace GAME
