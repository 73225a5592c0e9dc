#pragma once

#include "core/EngineApi.h"
#include "entities/Actor.h"

#include <memory>

namespace GAME {

class TerrainBase;
class TerrainTile;

// A mesh a designer places into the terrain surface (a cliff, a stretch of road). In a level with
// a terrain it owns a terrain tile, asked of the terrain when the entity enters the level, moved
// with it and destroyed when it leaves; in other levels it is a plain placed mesh. Part of the
// level, shown on the minimap, never an obstacle to pathing.
//
// Record: as the actor's.
//
// Main thread (the level's loading thread while its level loads).
class GAME_API Tile : public Actor {
    GAME_DECLARE_CLASS(Tile)

public:
    Tile();
    ~Tile() override;

    // Null while not in a level with a terrain.
    TerrainTile* GetTerrainTile() const { return terrainTile_.get(); }

    bool OccludesPathing() const override { return false; }
    bool IncludeInMinimap() const override { return true; }
    bool GetIsPartOfLevel() const override { return true; }
    void PreLoad(bool inView) override;
    void OnAddToLevel(Level* level) override;
    void OnRemoveFromLevel(Level* level) override;
    void OnMoveInLevel(Level* level) override;
    void UpdateBoundingBox() override;

private:
    // The terrain that filed the tile; null when it is gone (it may go before its tiles, which
    // leave its tree first).
    TerrainBase* terrain_ = nullptr;
    std::unique_ptr<TerrainTile> terrainTile_;
};

} // namespace GAME
