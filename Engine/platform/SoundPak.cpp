/*
 * Groups up to four variants of one sound loaded from a record and plays a random one, with shared
 * volume, fall-off and a random pitch, through the engine's sound manager. Load releases what an
 * earlier load took, then fills the slots and counts the ones that loaded. Both play paths check
 * that count before PickVariant divides by it. A 3D play first tests the hearing range from the
 * play location, which GetPlayLocation may lift to the ears' height. Both paths keep the id of an
 * accepted play for FadeLastPlayedSound, and the manager is looked up on every call.
 */
#include "platform/SoundPak.h"

#include "core/Engine.h"
#include "core/system/RandomGenerator.h"
#include "data/database/LoadTable.h"
#include "platform/SoundManager.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace GAME {

GAME_DEFINE_CLASS(SoundPak, Object)

namespace {

// The manager, or null when there is no engine; callers ask again on each call rather than keep
// it.
SoundManager* Sounds()
{
    return gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
}

} // namespace

SoundPak::~SoundPak()
{
    ReleaseVariants();
}

void SoundPak::ReleaseVariants()
{
    // Every slot is stopped and unloaded, whether it loaded or not.
    if (SoundManager* sounds = Sounds()) {
        for (SoundDescriptor& variant : variants_) {
            sounds->StopPlaying(variant);
            sounds->Unload(variant);
        }
    }
    // Reset so that a slot a later Load leaves empty holds no old descriptor.
    variants_.fill(SoundDescriptor());
    loadedCount_ = 0;
}

void SoundPak::Load(const LoadTable& table)
{
    // Releasing first keeps a reload from holding on to the references the earlier load took.
    ReleaseVariants();
    SoundManager* sounds = Sounds();
    for (int i = 0; i < kVariants; ++i) {
        // Keys are one-based: slot 0 reads "soundName1" and slot 3 reads "soundName4". An empty
        // name, or no manager, leaves the slot unloaded.
        const std::string key = "soundName" + std::to_string(i + 1);
        const char* name = table.GetValue(key, "");
        if (sounds != nullptr && *name != '\0')
            sounds->Load(name, variants_[i]);
    }
    force2D_ = table.GetBool("force2d", false);
    spawnAtCameraHeight_ = table.GetBool("spawnAtCameraY", false);
    // One number for both directions, as the records have it; lowering by a negative number of
    // steps would raise instead.
    pitchStepsUp_ = std::max(table.GetInt("pitchUp", 0), 0);
    pitchStepsDown_ = pitchStepsUp_;
    pitchStep_ = table.GetInt("pitchStep", 0);
    // A zero step would give every play the same pitch, so it falls back to the default; a
    // negative step is kept and mirrors the pitch range.
    if (pitchStep_ == 0)
        pitchStep_ = kDefaultPitchStep;
    volume_ = table.GetFloat("volume", 0.0f);
    fallOff_ = table.GetFloat("fallOff", 0.0f);
    // Counts the slots whose id is not -1, the same test every other method uses for a loaded
    // slot.
    loadedCount_ = static_cast<int>(
        std::count_if(variants_.begin(), variants_.end(), [](const SoundDescriptor& v) { return v.id != -1; }));
}

const SoundDescriptor& SoundPak::LoadedVariant(int rank) const
{
    for (const SoundDescriptor& variant : variants_) {
        // The rank counts loaded slots only, because the decrement runs just for them. With slots
        // 1 and 3 loaded, rank 0 gives slot 1 and rank 1 gives slot 3. A rank past the last loaded
        // slot falls back to slot 0.
        if (variant.id != -1 && rank-- == 0)
            return variant;
    }
    return variants_[0];
}

int SoundPak::RandomRate(int stepsBelow) const
{
    // Wide enough for any record's numbers; the clamp keeps the result a rate.
    const std::int64_t choices = std::int64_t(pitchStepsUp_) + pitchStepsDown_ + 1;
    // Example: pitchUp 2 gives 5 choices, 0 to 4. Play2D passes 2 steps below, so the step is -2
    // to 2, and with a step of 2000 the rate runs from the default less 4000 to the default plus
    // 4000. Play3D passes 0, so it only raises the pitch, here by 0 to 8000.
    const std::int64_t step = Random() % choices - stepsBelow;
    const std::int64_t rate = std::int64_t(pitchStep_) * step + SoundDescriptor::kDefaultPlaybackRate;
    return static_cast<int>(std::clamp<std::int64_t>(rate, kMinimumRate, kMaximumRate));
}

SoundDescriptor SoundPak::PickVariant() const
{
    // Requires loadedCount_ above zero, since zero would divide by zero here; both play methods
    // check it before calling.
    SoundDescriptor copy = LoadedVariant(Random() % loadedCount_);
    copy.volume = volume_;
    copy.minimumDistance = fallOff_;
    return copy;
}

void SoundPak::Play2D(bool ensureLoaded)
{
    SoundManager* sounds = Sounds();
    if (loadedCount_ == 0 || sounds == nullptr)
        return;
    const int rate = RandomRate(pitchStepsDown_);
    SoundDescriptor copy = PickVariant();
    copy.locked = pauseHack_;
    copy.playbackRate = rate;
    // The id is kept only when the manager accepted the play; otherwise -1 replaces the previous
    // id.
    lastPlayedId_ = sounds->Play2D(copy, ensureLoaded) ? copy.id : -1;
}

void SoundPak::Play3D(const WorldVec3& where, bool loop, bool ensureLoaded)
{
    SoundManager* sounds = Sounds();
    if (loadedCount_ == 0 || sounds == nullptr)
        return;
    // The flat path picks its own pitch both below and above, and skips the loop flag and the
    // hearing test.
    if (force2D_) {
        Play2D(ensureLoaded);
        return;
    }
    if (!CouldPossiblyHear(where, fallOff_))
        return;
    // Stored so that the position handed to the manager is the one the hearing test just measured.
    lastPlayLocation_ = GetPlayLocation(where);
    const int rate = RandomRate(0);
    SoundDescriptor copy = PickVariant();
    copy.loops = loop;
    copy.position = lastPlayLocation_;
    copy.keepWhenFar = infiniteLoop_;
    copy.playbackRate = rate;
    lastPlayedId_ = sounds->Play3D(copy, ensureLoaded) ? copy.id : -1;
}

void SoundPak::Stop()
{
    if (SoundManager* sounds = Sounds()) {
        for (const SoundDescriptor& variant : variants_)
            sounds->StopPlaying(variant);
    }
}

bool SoundPak::IsPlaying() const
{
    const SoundManager* sounds = Sounds();
    // Only loaded slots are asked, so an empty slot never counts as playing.
    return sounds != nullptr && std::any_of(variants_.begin(), variants_.end(), [&](const SoundDescriptor& v) {
               return v.id != -1 && sounds->IsPlaying(v);
           });
}

void SoundPak::Track(unsigned int objectId)
{
    SoundManager* sounds = Sounds();
    if (sounds == nullptr)
        return;
    for (const SoundDescriptor& variant : variants_) {
        // A variant that is not playing now is not registered, so one started after this call does
        // not follow the object.
        if (variant.id != -1 && sounds->IsPlaying(variant))
            sounds->RegisterMovingObject(variant, objectId);
    }
}

void SoundPak::StopTracking()
{
    SoundManager* sounds = Sounds();
    if (sounds == nullptr)
        return;
    for (const SoundDescriptor& variant : variants_) {
        if (variant.id != -1)
            sounds->RemoveMovingObject(variant);
    }
}

void SoundPak::FadeLastPlayedSound(int ms)
{
    SoundManager* sounds = Sounds();
    if (sounds == nullptr)
        return;
    // Taking the fading sound off its entity would stop it before it could fade.
    for (const SoundDescriptor& variant : variants_) {
        if (variant.id != -1 && variant.id != lastPlayedId_)
            sounds->RemoveMovingObject(variant);
    }
    sounds->FadeSound(lastPlayedId_, ms, 0, false);
}

void SoundPak::PreLoad(ResourcePriority priority) const
{
    for (const SoundDescriptor& variant : variants_)
        variant.PreLoad(priority);
}

WorldVec3 SoundPak::GetPlayLocation(const WorldVec3& where) const
{
    const SoundManager* sounds = Sounds();
    if (!spawnAtCameraHeight_ || sounds == nullptr)
        return where;
    const WorldVec3 ears = sounds->GetEarsPosition();
    if (where.GetRegion() == nullptr || ears.GetRegion() == nullptr)
        return where;
    WorldVec3 location = where;
    // The offsets are subtracted as 64-bit integers before the conversion to float, so large
    // region offsets cannot overflow the subtraction.
    const float regionsApart = static_cast<float>(
        std::int64_t(ears.GetRegion()->GetOffsetFromWorld().y) - where.GetRegion()->GetOffsetFromWorld().y);
    // Two moves: first the gap between the regions' offsets, then the gap between the heights
    // inside them. Example: where at offset 100, local 5, and ears at offset 120, local 3, move by
    // 20 and then by -2, so 105 becomes 123, the ears' height.
    location.TranslateInRegion(Vec3(0.0f, regionsApart, 0.0f));
    location.TranslateInRegion(Vec3(0.0f, ears.GetRegionPosition().y - where.GetRegionPosition().y, 0.0f));
    return location;
}

bool SoundPak::CouldPossiblyHear(const WorldVec3& where, float fallOff) const
{
    if (!fallOffCheck_)
        return true;
    const SoundManager* sounds = Sounds();
    if (sounds == nullptr || sounds->GetEarsPosition().GetRegion() == nullptr)
        return false;
    const float range = kHearingRange * fallOff;
    // Squared lengths avoid a square root: a fall-off of 10 gives a range of 80, so a squared
    // distance under 6400 is audible. The distance is measured from the play location, after any
    // lift to camera height.
    return (GetPlayLocation(where) - sounds->GetEarsPosition()).LengthSquared() < range * range;
}

} // namespace GAME
