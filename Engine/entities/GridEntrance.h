#pragma once

#include "core/EngineApi.h"
#include "core/objects/UniqueId.h"
#include "entities/Tile.h"
#include "world/regions/RegionId.h"

namespace GAME {

class Portal;

// A placed tile whose mesh carries one portal outline: the doorway or stairwell through which an
// indoor grid joins another region. In a level it makes that portal in its region, joined to the
// portal on the other side by the ids it was saved with, keeps it in place as it moves and
// removes it when it leaves. A mesh with no outline or several makes a plain tile.
//
// Entity data: the tile's, then the portal id, the connected portal id (four words each, word 0
// first) and the connected region.
//
// Main thread (the level's loading thread reads it while its level loads).
class GAME_API GridEntrance : public Tile {
    GAME_DECLARE_CLASS(GridEntrance)

public:
    GridEntrance() = default;
    ~GridEntrance() override = default;

    // Null while the entrance makes no portal.
    Portal* GetPortal() const { return portal_; }

    void Read(BinaryReader& reader) override;
    // The ids of the live portal; without one, null ids and a default region.
    void Write(BinaryWriter& writer) const override;
    void OnAddToLevel(Level* level) override;
    void OnRemoveFromLevel(Level* level) override;
    void OnMoveInLevel(Level* level) override;

private:
    Portal* portal_ = nullptr; // made and destroyed through the entity's region
    UniqueId portalId_;
    UniqueId connectedPortalId_;
    RegionId connectedRegion_;
};

} // namespace GAME
