#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"

#include <cstdint>
#include <list>
#include <string>

namespace GAME {

class Entity;
class GraphicsAnim;
class SkeletalPose;

// Plays one skeletal animation at a time into a pose, cross-fades from the one before, queues
// the requests made while a cross-fade runs (each starts when the running fade ends), turns the
// root bone's movement into a velocity, and tells its entity when the animation passes a named
// point, reaches a point that creates an attached entity, or ends.
//
// A mesh instance holds its channels; the owning entity starts and stops animations on them by
// index. The entity's callbacks may play or stop animations on the very channel that calls
// them: the step then ends at once, leaving the channel as the callback left it.
//
// Main thread; the animations must outlive the requests that name them.
class GAME_API AnimChannel {
public:
    // One animation being played.
    struct AnimationState {
        const GraphicsAnim* anim = nullptr; // null: nothing
        bool loop = false;
        float time = 0.0f; // milliseconds into the animation
        float speed = 1.0f;
        Vec3 previousRoot; // where the root bone was after the last step
    };

    AnimChannel() = default;

    // The channel's index in its mesh instance (handed back in callbacks) and the entity that
    // receives the callbacks and owns what the animations create; null for none.
    void SetEntity(int index, Entity* entity);
    int GetIndex() const { return index_; }
    Entity* GetEntity() const { return entity_; }

    // Starts the animation, fading over blendMs from whatever plays (a first animation fades in
    // from nothing); while a cross-fade runs, the request waits for it to end.
    void PlayAnimation(const GraphicsAnim* anim, bool loop, float speed, int blendMs);
    // Drops the current and fading animations and every waiting request.
    void StopAnimation();
    void SetSpeed(float speed) { current_.speed = speed; }

    // Advances by elapsedMs and writes the pose (only the root bone with rootOnly) and the root
    // bone's velocity in units per second; the root bone itself is left at the origin, since
    // the owner moves by the velocity instead. False when nothing plays.
    bool Update(int elapsedMs, const Name& rootBone, SkeletalPose& pose, Vec3& motion, bool rootOnly);

    // The channel's weight: 0 with nothing playing, 1 while a cross-fade runs, otherwise the
    // share of the fade-in done (1 without a fade).
    float GetBlendAmount() const;
    // Something plays, fades out or waits.
    bool IsValid() const;
    int GetCurrentFrame() const;
    // "(none)" with nothing playing, else the animation's file name.
    std::string GetCurrentAnimationName() const;
    const AnimationState& GetCurrentPlayback() const { return current_; }
    const AnimationState& GetPreviousPlayback() const { return previous_; }
    std::size_t GetNumQueued() const { return queue_.size(); }

private:
    struct Request {
        const GraphicsAnim* anim = nullptr;
        bool loop = false;
        int blendMs = 0;
        float speed = 1.0f;
    };

    static AnimationState StartOf(const Request& request);
    // Starts a request now: what plays starts fading out.
    void Begin(const Request& request);
    // Advances one playback and samples it; with callbacks, fires the points it passes. False
    // when a callback changed what the channel plays, which ends the step.
    bool Evaluate(AnimationState& state, int elapsedMs, const Name& rootBone, SkeletalPose& pose, Vec3& motion,
                  bool rootOnly, bool callbacks);
    // Fires the named and the creating points passed from frame f0 to f1. False when a callback
    // changed what the channel plays.
    bool FirePoints(const GraphicsAnim& anim, float f0, float f1, std::uint64_t generation);
    static bool Passed(float frame, float f0, float f1);

    int index_ = 0;
    Entity* entity_ = nullptr; // not owned
    // A list, not a deque: the queue is mostly empty, and an empty deque already holds a block
    // of several hundred bytes, which every mesh instance (every cell of a grid) would carry.
    std::list<Request> queue_;
    AnimationState previous_;
    AnimationState current_;
    int blendElapsed_ = 0;
    int blendDuration_ = 0;
    // Counts every change of what plays, so that a step can tell a callback changed it.
    std::uint64_t generation_ = 0;
};

} // namespace GAME
