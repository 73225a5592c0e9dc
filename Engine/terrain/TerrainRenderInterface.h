#pragma once

#include "core/EngineApi.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"

#include <vector>

namespace GAME {

class GraphicsShader2;
class Terrain;
class TerrainObject;

// What draws an editable terrain: each frame the terrain hands it the objects the view sees.
// For now it draws nothing and keeps nothing: the ground, layer and grass passes come with the
// terrain's render data. The terrain owns it.
//
// Threads: main thread only.
class GAME_API TerrainRenderInterface {
public:
    explicit TerrainRenderInterface(Terrain* terrain) : terrain_(terrain) {}
    TerrainRenderInterface(const TerrainRenderInterface&) = delete;
    TerrainRenderInterface& operator=(const TerrainRenderInterface&) = delete;

    void Update(const IntVec3& worldOffset, const Frustum& frustum, const std::vector<TerrainObject*>& objects) {}
    GraphicsShader2* GetLayerShader() const { return nullptr; }
    bool LowQuality() const { return false; }
    Terrain* GetTerrain() const { return terrain_; }

private:
    Terrain* terrain_; // not owned: the terrain owns this
};

} // namespace GAME
