#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "platform/SoundDescriptor.h"
#include "world/coords/WorldVec3.h"

#include <array>

namespace GAME {

class SoundManager;
enum ResourcePriority : int;

// Up to four variants of one sound with shared play settings, made from a record of class
// "SoundPak". Each play picks one of the variants that loaded and a pitch at random (from the
// engine's seedable generator), and plays it flat or at a place in the world, there only when
// the listener could hear it. Plays go through the engine's sound manager; without one the pak
// plays nothing.
//
// Not copyable: the pak owns the resource references its variants took. Main thread only.
class GAME_API SoundPak : public Object {
    GAME_DECLARE_CLASS(SoundPak)
public:
    static constexpr int kVariants = 4;
    // Pitch step when the record gives none, in samples per second.
    static constexpr int kDefaultPitchStep = 2000;
    // Playback rates stay within these, however large or negative the record's values.
    static constexpr int kMinimumRate = 1000;
    static constexpr int kMaximumRate = 192000;
    // A sound is heard within this many times its fall-off.
    static constexpr float kHearingRange = 8.0f;

    SoundPak() = default;
    // Stops the variants and lets go of their resources.
    ~SoundPak() override;
    SoundPak(const SoundPak&) = delete;
    SoundPak& operator=(const SoundPak&) = delete;

    // Reads "soundName1" to "soundName4" (each into its own slot), "force2d", "spawnAtCameraY",
    // "pitchUp" (the steps both up and down), "pitchStep", "volume" and "fallOff", and loads the
    // variants. A second load lets go of what the first one loaded.
    void Load(const LoadTable& table) override;

    // A variant at a pitch of up to the steps below or above the normal one; nothing when no
    // variant loaded.
    virtual void Play2D(bool ensureLoaded);
    // A variant at the play location of `where`, raised in pitch by up to the steps up and down
    // together; flat instead when the pak is forced to 2D, and nothing when the listener could
    // not hear it there.
    virtual void Play3D(const WorldVec3& where, bool loop, bool ensureLoaded);
    void Stop();
    bool IsPlaying() const;

    // The playing variants follow the entity of that object id, until StopTracking stops them.
    void Track(unsigned int objectId);
    void StopTracking();
    // Fades the sound played last out over `ms`; the other variants stop at once, and the one
    // fading follows its entity while it fades when it is tracked.
    void FadeLastPlayedSound(int ms);

    void PreLoad(ResourcePriority priority) const;
    float GetFalloff() const { return fallOff_; }
    // The number of variants that loaded.
    int GetNumLoaded() const { return loadedCount_; }
    // Flat plays from now on go on through a pause.
    void EnablePauseHack() { pauseHack_ = true; }
    void DoFalloffCheck(bool check) { fallOffCheck_ = check; }
    // Looping 3D plays keep playing (silent) beyond the distance check's limit.
    void SetInfiniteLoop(bool infinite) { infiniteLoop_ = infinite; }

    // `where`, moved straight up or down to the height of the ears when the pak spawns at camera
    // height and both are in a region.
    WorldVec3 GetPlayLocation(const WorldVec3& where) const;
    // Whether the play location of `where` lies strictly within the hearing range of `fallOff`
    // from the ears; always when the fall-off check is off, never when the ears are nowhere.
    bool CouldPossiblyHear(const WorldVec3& where, float fallOff) const;

private:
    // The loaded variant of that rank (0 to the loaded count less one).
    const SoundDescriptor& LoadedVariant(int rank) const;
    // A random loaded variant, as a copy with the pak's settings.
    SoundDescriptor PickVariant() const;
    // One of the rates 44,100 + step × (0 … up + down) shifted down by `stepsBelow` steps.
    int RandomRate(int stepsBelow) const;
    void ReleaseVariants();

    WorldVec3 lastPlayLocation_;
    bool pauseHack_ = false;
    int lastPlayedId_ = -1;
    std::array<SoundDescriptor, kVariants> variants_;
    int pitchStepsUp_ = 0;
    int pitchStepsDown_ = 0;
    int pitchStep_ = kDefaultPitchStep;
    float volume_ = 0.0f;
    bool force2D_ = false;
    bool infiniteLoop_ = false;
    bool spawnAtCameraHeight_ = false;
    int loadedCount_ = 0;
    float fallOff_ = 0.0f;
    bool fallOffCheck_ = true;
};

} // namespace GAME
