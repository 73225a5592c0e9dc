/*
 * Keeps a terrain tile in step with the actor's place in a level. Entering a level that has a
 * terrain creates a tile from the actor's region coordinates and mesh, moving in that level moves
 * it, and leaving hands it back. The terrain that created the tile is remembered, and only that
 * terrain is asked to move or destroy it.
 */
#include "entities/Tile.h"

#include "graphics/mesh/GraphicsMeshInstance.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainTile.h"
#include "world/regions/Level.h"

namespace GAME {

GAME_DEFINE_CLASS(Tile, Actor)

Tile::Tile()
{
    SetPhysicsType(PHYSICS_TYPE_NONE);
}

// A tile still held (its terrain went first) is out of every tree and deleted on its own.
Tile::~Tile() = default;

void Tile::PreLoad(bool inView)
{
    Actor::PreLoad(inView);
    if (terrainTile_ != nullptr)
        terrainTile_->PreLoad(inView);
}

void Tile::OnAddToLevel(Level* level)
{
    Actor::OnAddToLevel(level);
    TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr;
    // A repeated add while a tile is still held keeps that tile instead of creating a second.
    if (terrain == nullptr || terrainTile_ != nullptr)
        return;
    terrainTile_.reset(terrain->CreateTile(GetCoords().GetRegionCoords(), GetMeshInstance()->GetMesh()));
    terrain_ = terrain;
}

void Tile::OnRemoveFromLevel(Level* level)
{
    Actor::OnRemoveFromLevel(level);
    if (terrainTile_ == nullptr)
        return;
    TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr;
    // Ownership passes back to the creating terrain; in any other case the tile is deleted here.
    if (terrain != nullptr && terrain == terrain_)
        terrain->DestroyTile(terrainTile_.release());
    else
        terrainTile_.reset();
    terrain_ = nullptr;
}

void Tile::OnMoveInLevel(Level* level)
{
    Actor::OnMoveInLevel(level);
    TerrainBase* terrain = level != nullptr ? level->GetTerrain() : nullptr;
    if (terrainTile_ != nullptr && terrain != nullptr && terrain == terrain_)
        terrain->MoveTile(terrainTile_.get(), GetCoords().GetRegionCoords());
}

void Tile::UpdateBoundingBox()
{
    // The mesh instance's bounds are refreshed before the actor's own bounds are recomputed.
    GetMeshInstance()->UpdateBoundingBox(true);
    Actor::UpdateBoundingBox();
}

} // namespace GAME
