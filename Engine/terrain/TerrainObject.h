#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/objects/RTTI_ClassInfo.h"
#include "terrain/SpaceElement.h"

#include <vector>

namespace GAME {

class GraphicsSceneRenderer;
class TerrainBase;
struct PhysicsGrassWind;

// Something a terrain places in its tree (a block of cells, a plug, a tile): a box in the
// terrain's region, the ray and collision answers for what lies inside it, and the render data
// it loads when drawn. The base is never hit, touches nothing and loads nothing.
//
// Objects form a small class tree of their own ("TerrainObject" with "TerrainBlock",
// "TerrainPlug" and "TerrainTile" under it), which the terrain tests with IsA.
//
// Threads: the terrain's (its level's loading thread while it loads, then the main thread).
class GAME_API TerrainObject : public SpaceElement<TerrainObject> {
public:
    static RTTI_ClassInfo classInfo;

    enum PreLoadState : int {
        PRELOAD_NONE = 0,
        PRELOAD_SECOND_FRUSTUM = 1,
        PRELOAD_MAIN_FRUSTUM = 2,
    };

    // Marked used in the current frame.
    TerrainObject();
    virtual ~TerrainObject() = default;
    TerrainObject(const TerrainObject&) = delete;
    TerrainObject& operator=(const TerrainObject&) = delete;

    virtual const RTTI_ClassInfo* GetClassInfo() const { return &classInfo; }
    bool IsA(const RTTI_ClassInfo& info) const { return GetClassInfo()->IsA(info); }

    const ABBox& GetBoundingBox() const { return box_; }
    // The box the terrain's tree files the object by.
    const ABBox& GetSpaceBox() const { return box_; }

    // Fills the hit when the ray meets the object; the distance is +infinity otherwise.
    virtual void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = Infinity;
    }
    virtual void AddToScene(GraphicsSceneRenderer& scene, TerrainBase* terrain) {}
    // Once a frame while seen; ms is the frame's elapsed time.
    virtual void Update(TerrainBase* terrain, int ms) {}
    // Releases the render data.
    virtual void Unload() { preLoadState_ = PRELOAD_NONE; }
    // Asks for the render data ahead of drawing.
    virtual void PreLoad(bool mainFrustum) { preLoadState_ = mainFrustum ? PRELOAD_MAIN_FRUSTUM : PRELOAD_SECOND_FRUSTUM; }
    // Adds the object's contacts to each box that it touches.
    virtual void FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                                PhysicsSurface surface) const
    {
    }
    // Writes at most max contacts of the box with the object; returns how many it wrote.
    virtual int FindCollisions(const TerrainBase* terrain, const OBBox& box, CollisionContact* contacts, int max,
                               PhysicsSurface surface) const
    {
        return 0;
    }
    // The ground under the object was edited.
    virtual void InvalidateGeometry() {}
    // The terrain's layers changed, or the object was placed.
    virtual void UpdateLayers() {}
    virtual void DisplaceGrass(float x, float z, float radius, float strength) {}
    virtual void CreateGrassWind(const PhysicsGrassWind& wind) {}
    virtual void RemoveGrassWind() {}
    virtual void PreDeviceReset() {}
    virtual void PostDeviceReset() {}

    // Drawn in the engine's current frame, or in the given one.
    void MarkUsed();
    void MarkUsed(unsigned int frame) { lastFrameUsed_ = frame; }
    unsigned int GetLastFrameUsed() const { return lastFrameUsed_; }
    // For the main frustum only a main-frustum pre-load counts; for others any.
    bool IsPreLoaded(bool mainFrustum) const
    {
        return mainFrustum ? preLoadState_ == PRELOAD_MAIN_FRUSTUM : preLoadState_ != PRELOAD_NONE;
    }
    PreLoadState GetPreLoadState() const { return preLoadState_; }

    // The engine's frame count; 0 without an engine.
    static unsigned int GetCurrentFrame();

protected:
    // The box changes only while the object is in no tree, or through the terrain's update.
    void SetBoundingBox(const ABBox& box) { box_ = box; }

private:
    ABBox box_;
    unsigned int lastFrameUsed_ = 0;
    PreLoadState preLoadState_ = PRELOAD_NONE;
};

} // namespace GAME
