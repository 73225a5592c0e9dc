/*
 * Keeps a current animation, one fading out, a queue of waiting requests and blend counters.
 * PlayAnimation starts a request at once, or queues it while a fade-out runs. Update moves the
 * blend clock, starts the next queued request when a fade ends, samples the current animation with
 * callbacks and then the fading one without, and blends the two. generation_ rises on every change
 * of what plays, so Evaluate and FirePoints can tell that an entity callback changed the channel
 * and stop the step.
 */
#include "graphics/anim/AnimChannel.h"

#include "core/math/MathUtil.h"
#include "entities/Entity.h"
#include "entities/effects/EffectEntity.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/anim/SkeletalPose.h"

#include <algorithm>

namespace GAME {

namespace {

const Name& EndName()
{
    static const Name name = Name::Create("End");
    return name;
}

} // namespace

void AnimChannel::SetEntity(int index, Entity* entity)
{
    index_ = index;
    entity_ = entity;
}

AnimChannel::AnimationState AnimChannel::StartOf(const Request& request)
{
    AnimationState state;
    state.anim = request.anim;
    state.loop = request.loop;
    state.speed = request.speed;
    return state;
}

void AnimChannel::PlayAnimation(const GraphicsAnim* anim, bool loop, float speed, int blendMs)
{
    const Request request{anim, loop, blendMs, speed};
    // A running fade-out means a cross-fade is in progress; the request waits, and Update starts
    // it when that fade ends.
    if (previous_.anim != nullptr) {
        queue_.push_back(request);
        return;
    }
    Begin(request);
}

void AnimChannel::Begin(const Request& request)
{
    // With nothing playing, previous_ stays empty, so the new animation fades in from nothing and
    // Update only counts blendElapsed_ up to blendMs.
    if (current_.anim != nullptr)
        previous_ = current_;
    current_ = StartOf(request);
    blendDuration_ = request.blendMs;
    blendElapsed_ = 0;
    ++generation_;
}

void AnimChannel::StopAnimation()
{
    current_ = AnimationState();
    previous_ = AnimationState();
    queue_.clear();
    ++generation_;
}

bool AnimChannel::Update(int elapsedMs, const Name& rootBone, SkeletalPose& pose, Vec3& motion, bool rootOnly)
{
    const int t = blendElapsed_ + elapsedMs;
    if (previous_.anim != nullptr) {
        blendElapsed_ = t;
        // The fade ends on the first step past its duration: with blendMs 200 and 16 ms steps, the
        // thirteenth step reaches 208. A waiting request then starts over its own blend time, and
        // the animation that had been fading in becomes the one that fades out.
        if (t > blendDuration_) {
            blendElapsed_ = 0;
            if (!queue_.empty()) {
                const Request next = queue_.front();
                queue_.pop_front();
                previous_ = current_;
                current_ = StartOf(next);
                blendDuration_ = next.blendMs;
            } else {
                blendDuration_ = 0;
                previous_ = AnimationState();
            }
            ++generation_;
        }
    } else {
        blendElapsed_ = std::min(t, blendDuration_);
    }

    if (current_.anim == nullptr)
        return false;
    // The current animation is sampled first and fires callbacks; if one changed what plays, the
    // fading animation is neither sampled nor blended in.
    if (!Evaluate(current_, elapsedMs, rootBone, pose, motion, rootOnly, true))
        return true; // a callback changed what plays: the pose stands as sampled
    if (previous_.anim == nullptr)
        return true;

    SkeletalPose fading;
    Vec3 fadingMotion;
    Evaluate(previous_, elapsedMs, rootBone, fading, fadingMotion, rootOnly, false);
    // Example: 50 ms into a 200 ms fade, w is 0.25, so the outgoing pose keeps weight 0.75. A zero
    // duration while a fade still runs, which happens on a 0 ms step, gives the new pose full
    // weight.
    const float w = blendDuration_ == 0 ? 1.0f : static_cast<float>(blendElapsed_) / static_cast<float>(blendDuration_);
    pose.Blend(fading, 1.0f - w);
    motion = motion * w + fadingMotion * (1.0f - w);
    return true;
}

bool AnimChannel::Evaluate(AnimationState& state, int elapsedMs, const Name& rootBone, SkeletalPose& pose,
                           Vec3& motion, bool rootOnly, bool callbacks)
{
    const GraphicsAnim& anim = *state.anim;
    const float t1 = state.time + static_cast<float>(elapsedMs) * state.speed;
    if (rootOnly)
        anim.GetPose(pose, t1, state.loop, rootBone);
    else
        anim.GetPose(pose, t1, state.loop);

    // The root bone's movement becomes the velocity; the bone stays on the origin.
    motion = Vec3();
    if (pose.ContainsBone(rootBone)) {
        SkeletalPose::AffineParts root = pose.GetBone(rootBone);
        // Root movement over the step is scaled to per second: 2 units in 40 ms gives 50 units per
        // second. A 0 ms step reports no motion but still records where the root is.
        if (elapsedMs >= 1)
            motion = (root.translation - state.previousRoot) * (1000.0f / static_cast<float>(elapsedMs));
        state.previousRoot = root.translation;
        root.translation = Vec3();
        pose.SetBone(rootBone, root);
    }

    const std::uint64_t generation = generation_;
    bool ended = false;
    if (callbacks && entity_ != nullptr) {
        const float rate = static_cast<float>(anim.GetFrameRate());
        const float length = static_cast<float>(anim.GetLength());
        float f0 = rate * state.time * 0.001f;
        float f1 = rate * t1 * 0.001f;
        if (state.loop) {
            // A looping animation's last frame repeats its first, so a loop spans one frame
            // fewer than the animation has; the points wrap with the pose.
            const float span = std::max(length - 1.0f, 0.0f);
            f0 = WrapToRange(f0, 0.0f, span);
            f1 = WrapToRange(f1, 0.0f, span);
            // After wrapping, an end point below the start point means the step crossed the loop's
            // end.
            ended = f1 < f0;
        } else {
            // A non-looping animation ends once, on the step that reaches its last frame from
            // before it.
            ended = f0 < length - 1.0f && f1 >= length - 1.0f;
        }
        // Points fire before the time is stored, so a callback that changes the channel leaves
        // state.time unadvanced.
        if (!FirePoints(anim, f0, f1, generation))
            return false;
    }

    state.time = t1;
    if (ended) {
        entity_->AnimationCallback(index_, EndName());
        if (generation_ != generation)
            return false;
    }
    return true;
}

bool AnimChannel::Passed(float frame, float f0, float f1)
{
    // Frames from f0 up to but not including f1, so a point on a step boundary fires once. When
    // the range wrapped, say f0 29 and f1 1, it covers 29 and above plus everything below 1.
    if (f1 < f0)
        return frame >= f0 || frame < f1;
    return frame >= f0 && frame < f1;
}

bool AnimChannel::FirePoints(const GraphicsAnim& anim, float f0, float f1, std::uint64_t generation)
{
    for (unsigned int i = 0; i < anim.GetNumCallbackPoints(); ++i) {
        const GraphicsAnim::CallbackPoint& point = anim.GetCallbackPoint(i);
        if (!Passed(static_cast<float>(point.frame), f0, f1))
            continue;
        entity_->AnimationCallback(index_, point.name);
        if (generation_ != generation)
            return false;
    }
    for (unsigned int i = 0; i < anim.GetNumCreateEntity(); ++i) {
        const GraphicsAnim::CreateEntity& point = anim.GetCreateEntity(i);
        if (!Passed(static_cast<float>(point.frame), f0, f1))
            continue;
        // An effect made here ends with its effect, not with the entity that made it.
        Entity* made = entity_->CreateAttachedEntity(point.entity, point.attach);
        // The class check comes before the cast, so only effect entities are made self-deleting.
        if (made != nullptr && made->IsA(EffectEntity::classInfo))
            static_cast<EffectEntity*>(made)->MakeSelfDeletingChild();
        if (generation_ != generation)
            return false;
    }
    return true;
}

float AnimChannel::GetBlendAmount() const
{
    if (current_.anim == nullptr)
        return 0.0f;
    if (previous_.anim != nullptr)
        return 1.0f;
    return blendDuration_ == 0 ? 1.0f : static_cast<float>(blendElapsed_) / static_cast<float>(blendDuration_);
}

bool AnimChannel::IsValid() const
{
    return current_.anim != nullptr || previous_.anim != nullptr || !queue_.empty();
}

int AnimChannel::GetCurrentFrame() const
{
    if (current_.anim == nullptr)
        return 0;
    // The frame comes from the elapsed time, truncated and not wrapped, so a looping animation's
    // frame keeps growing past its length.
    return static_cast<int>(static_cast<float>(current_.anim->GetFrameRate()) * current_.time * 0.001f);
}

std::string AnimChannel::GetCurrentAnimationName() const
{
    return current_.anim == nullptr ? "(none)" : current_.anim->GetFileName();
}

} // namespace GAME
