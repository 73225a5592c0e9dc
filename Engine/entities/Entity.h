#pragma once

#include "core/EngineApi.h"
#include "core/Object.h"

#include <vector>

namespace GAME {

class Region;

// The base of everything placed in the world. This is the part the engine core relies on: the
// frame of its last update, its region, its update, attachments and destruction hooks; the rest
// comes with the entity system.
class GAME_API Entity : public Object {
    GAME_DECLARE_CLASS(Entity)

public:
    Entity() = default;
    ~Entity() override = default;

    // Advances the entity by `elapsedMilliseconds` and stamps the current frame.
    virtual void Update(int elapsedMilliseconds);
    // Called by the object manager when the entity is queued for destruction.
    virtual void OnDestroy() {}
    // Whether the server sends this entity to its clients.
    virtual bool ShouldServerSpawn() const { return false; }

    unsigned int GetLastFrameUpdated() const { return lastFrameUpdated_; }
    Region* GetRegion() const { return region_; }
    void SetRegion(Region* region) { region_ = region; }

    int GetNumAttachedEntities() const { return static_cast<int>(attached_.size()); }
    // May be null: detaching leaves the slot empty.
    Entity* GetAttachedEntity(int index) const;
    void Attach(Entity* entity);
    // Empties the slot of `entity`; the number of slots stays.
    void Detach(Entity* entity);

protected:
    void SetLastFrameUpdated(unsigned int frame) { lastFrameUpdated_ = frame; }

private:
    unsigned int lastFrameUpdated_ = 0;
    Region* region_ = nullptr;
    std::vector<Entity*> attached_;
};

} // namespace GAME
