#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "core/system/RepeatedLogLine.h"
#include "core/threads/CriticalSection.h"
#include "data/resources/ResourceManager.h"
#include "platform/PlayingSlotIndex.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundResource.h"
#include "platform/audio/EndListener.h"
#include "world/coords/WorldVec3.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class ResourceLoader;
class SoundInstance;

namespace audio {
class Device;
struct PcmImage;
} // namespace audio

// The engine's one sound player. Sounds are named by SoundDescriptor: short ones decode into
// memory on the loader thread and play as 2D or 3D voices, ".mp3" names play as streams read
// through the file system. At most 128 sounds play at once, each in a playing slot, on a pool of
// reused instances. Volumes are scaled by the multiplier of the sound's volume set (effects,
// music, dialog, master), the master multiplier and the pause multiplier; music also by the duck
// multiplier, which lowers it while dialog plays. 3D sounds are placed relative to the ears (the
// listener) in the ears' region; the output's frame is right-handed, so every position and
// direction handed to it has x negated.
//
// Besides playing, the manager runs services over time in its Update: sounds fading out, the
// whole output fading in or out, sounds that follow an entity, the distance check that stops
// far-away looping 3D sounds, and resources whose release waits until their sound has ended.
//
// Threads: Play2D and Play3D may be called on any thread; off the main thread they only queue
// the request, which the next Update plays. Load may be called on any thread. End notices of the
// output may arrive on any thread and only join a locked list that Update empties. Everything
// else belongs to the main thread.
class GAME_API SoundManager : private audio::EndListener {
public:
    enum SoundType : int { SOUND_2D = 0, SOUND_3D = 1 };
    enum State : int { STATE_UNAVAILABLE = 0, STATE_RUNNING = 1, STATE_PAUSED = 4 };
    enum VolumeSet : unsigned int { VOLUME_EFFECTS = 0, VOLUME_MUSIC = 1, VOLUME_DIALOG = 2, VOLUME_MASTER = 3 };

    static constexpr int kPlayingSlots = 128;
    static constexpr int kOutputRate = 44100;
    static constexpr float kMaximumDistance = 100.0f;
    // 3D voices that fail to start before new ones give up on the hardware provider.
    static constexpr int kMax3DFailures = 30;
    static constexpr int kShutdownWaitMs = 500;
    // The most a fade advances in one update, so that a long frame does not cut a fade short.
    static constexpr int kMaxFadeStepMs = 100;
    // Music falls to this while dialog plays, by this much per millisecond.
    static constexpr float kDuckedMusic = 0.25f;
    static constexpr float kDuckPerMs = 0.0005f;
    // Squared distance from the ears beyond which a looping 3D sound starts to fade, and how fast
    // it fades with the squared distance beyond it; one fading at all is stopped unless it is kept
    // when far.
    static constexpr float kAudibleDistanceSquared = 5000.0f;
    static constexpr float kAttenuationPerDistanceSquared = 0.0004f;
    static constexpr float kStopAttenuation = 0.0001f;

    // A play asked for on another thread, waiting for the main thread. It holds a counted
    // reference to the descriptor's resource until it has been played.
    struct BackgroundThreadSound {
        SoundType type = SOUND_2D;
        SoundDescriptor descriptor;
        bool ensureLoaded = false;
        const SoundResource* reference = nullptr;
    };

    // Plays through OpenAL Soft's system output.
    explicit SoundManager(ResourceLoader* loader);
    // Plays through the given output (a loopback or recording output in tests).
    SoundManager(ResourceLoader* loader, std::unique_ptr<audio::Device> device);
    ~SoundManager() override;
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Opens the output and its 3D facility; false (logged) when there is no output, and sound
    // then stays unavailable: every operation does nothing.
    virtual bool Initialize(int maxHardwareProvider);
    bool PickProvider(int maxHardwareProvider);
    // Stops every sound, the locked ones too, and closes the output. Harmless when repeated.
    void Shutdown();
    virtual void Update();

    // False when sound is unavailable or the name is empty. A name ending in ".mp3" (any case)
    // marks the descriptor as a stream; any other gets the sound resource of that name, queued
    // for loading. Either way the descriptor gets a new id.
    bool Load(const char* fileName, SoundDescriptor& descriptor);
    // Start a sound; with ensureLoaded a resource not loaded yet is loaded now, without it such
    // a sound does not play. A 3D sound needs the ears in a region.
    bool Play2D(const SoundDescriptor& descriptor, bool ensureLoaded);
    bool Play3D(const SoundDescriptor& descriptor, bool ensureLoaded);
    // Stops every playing instance of the descriptor's id, unless the descriptor is locked. The
    // instances count as playing until the next Update.
    void StopPlaying(const SoundDescriptor& descriptor);
    void StopAll();
    bool IsPlaying(const SoundDescriptor& descriptor) const;
    // Milliseconds of the first playing instance of the id: -1 for 3D sounds and when none plays.
    int PlayLength(const SoundDescriptor& descriptor) const;
    int GetNumPlaying() const;
    bool IsDialogPlaying() const;
    // A new descriptor id, never handed out before.
    int GetDescriptorIndex();

    // Stores the volume in the descriptor and in the first playing instance of its id and
    // applies it; nothing for a locked descriptor.
    void UpdateVolume(SoundDescriptor& descriptor, float volume);
    void UpdateAllVolumes();
    void UpdateMusicVolumes();
    // 0 for sets of 4 and above.
    float GetVolumeSetMultiplier(unsigned int set) const;
    void SetVolumeSetMultiplier(unsigned int set, float multiplier);
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return masterVolume_; }
    void EnableSound();
    void DisableSound();
    void Disable2D() { disabled2D_ = true; }
    void Enable2D() { disabled2D_ = false; }
    void Disable3D() { disabled3D_ = true; }
    void Enable3D() { disabled3D_ = false; }

    // The listener. A change of region re-expresses every playing 3D sound in the new one.
    virtual void SetEarsPosition(const WorldVec3& position);
    WorldVec3 GetEarsPosition() const { return ears_; }
    void SetEarsOrientation(const Vec3& up, const Vec3& facing);
    void UpdatePosition(SoundDescriptor& descriptor, const WorldVec3& position);
    void UpdateAllPositions();
    void SetCameraLerp(float lerp) { cameraLerp_ = lerp; }
    float GetCameraLerp() const { return cameraLerp_; }

    // Lets go of the resource reference that Load took for the descriptor, once nothing plays
    // its id any more: at once when nothing does (the descriptor's resource is cleared), else
    // from a later Update (the descriptor keeps its pointer meanwhile). The reference of one id
    // is released once, however often this, a fade's unload or Shutdown asks for it.
    void Unload(SoundDescriptor& descriptor);
    // Fades the first playing instance of the id to silence over `durationMs` (at most 100 ms
    // a frame), starting after `delayFrames` updates, then stops it and, with `unloadWhenDone`,
    // unloads it as Unload does. A fade of 0 ms or less stops the sound at its first update. A
    // sound that is fading already keeps its fade. A fading sound is left out of the distance
    // check.
    void FadeSound(int descriptorId, int durationMs, int delayFrames, bool unloadWhenDone);
    // The master volume from full to silence, or from silence to full, over `ms`; 0 ms or less
    // gets there at once. Starting one fade ends the other.
    void MasterFadeOut(int ms);
    void MasterFadeIn(int ms);
    // The sound of the descriptor's id follows the entity of the object id while it plays: each
    // update places it at the entity's origin, and drops the record once the sound has ended or
    // the object is gone or is not an entity.
    void RegisterMovingObject(const SoundDescriptor& descriptor, unsigned int objectId);
    // Stops the sound and drops its first record; nothing when it does not play.
    void RemoveMovingObject(const SoundDescriptor& descriptor);
    // Looping 3D sounds that can be stopped and are not fading fade with their distance from the
    // ears beyond the audible distance and stop there unless kept when far. Off at first.
    void EnableDistanceCheck() { distanceCheck_ = true; }
    void DisableDistanceCheck() { distanceCheck_ = false; }
    float GetDuckMultiplier() const { return duckMultiplier_; }

    // Reports to the log: the drivers and counts; the same with the playing sounds listed; the
    // drivers, the memory used and every playing sound with its settings.
    void PrintDriver() const;
    void PrintCurrent() const;
    void Dump() const;

    // Pause silences and halts everything but locked 2D sounds; the fast forms are the same.
    void Pause();
    void FastPause() { Pause(); }
    void UnPause();
    void FastUnPause() { UnPause(); }

    virtual void UnloadUnreferencedResources();
    // Lists the loaded sound resources under the title "Sounds".
    void WriteResourceLog(FILE* file);
    void EnableDebugging(bool enabled) { debugging_ = enabled; }
    void EnableStats(bool enabled) { statistics_ = enabled; }
    // Kept for hosts; they do nothing.
    void LockCrit() {}
    void UnlockCrit() {}
    void SetGlobalReverbType(int) {}

    State GetState() const { return static_cast<State>(state_.load()); }
    // The output, for sound that its owner feeds itself (a video's track); null while sound is
    // unavailable.
    audio::Device* GetOutput() const { return IsAvailable() ? device_.get() : nullptr; }
    const std::string& GetSoftwareDriverName() const { return softwareDriverName_; }
    const std::string& GetHardwareDriverName() const { return hardwareDriverName_; }
    BaseResourceManager& GetResourceManager() { return resources_; }
    // Instances waiting on the free list, for tools and tests.
    std::size_t GetNumFreeInstances() const { return freeInstances_.size(); }
    // The sizes of the per-frame lists, for tools and tests.
    std::size_t GetNumFades() const { return fades_.size(); }
    std::size_t GetNumMovingSounds() const { return movingSounds_.size(); }
    std::size_t GetNumPendingUnloads() const { return pendingUnloads_.size(); }

private:
    struct FinishedNotice {
        SoundInstance* instance;
        int playNumber;
    };

    struct Fade {
        float startVolume = 0.0f;
        int durationMs = 0;
        int descriptorId = -1;
        int remainingMs = 0;
        int delayFrames = 0; // updates to wait before the fade starts
        bool unloadWhenDone = false;
    };

    struct MovingSound {
        SoundDescriptor descriptor;
        unsigned int objectId = 0;
    };

    // Any thread.
    void OnSoundEnded(void* user, int generation) override;
    void Finished(SoundInstance* instance, int playNumber);
    void AddBackgroundThreadSound(SoundType type, const SoundDescriptor& descriptor, bool ensureLoaded);

    bool IsAvailable() const { return state_.load() != STATE_UNAVAILABLE; }
    int GetEmptyCurrentPlayingIndex();
    // Puts the instance into the slot, or takes it out.
    void Occupy(int slot, SoundInstance* instance);
    void Vacate(SoundInstance& instance);
    SoundInstance* StealInstance();
    void ReturnInstance(SoundInstance* instance);
    bool Prime2D(SoundInstance& instance);
    bool Prime3D(SoundInstance& instance, bool noHardware);
    SoundInstance* GetInstanceFromIndex(int id) const;
    int GetPlayCounter() { return ++playCounter_; }
    bool Play(SoundType type, const SoundDescriptor& descriptor, bool ensureLoaded);
    // Set the instance's voice going; false when it cannot play the image.
    bool Start2D(SoundInstance& instance, const audio::PcmImage& image);
    bool Start3D(SoundInstance& instance, const audio::PcmImage& image);
    void PlayStream(const SoundDescriptor& descriptor);
    void StopInstance(SoundInstance& instance);
    void PlayBackgroundThreadSounds();
    void DropBackgroundThreadSounds();
    void ProcessFinishedList();
    // The four volume options become the multipliers of their sets: clamped to 0 to 1, and full
    // where an option is not a number (logged once for each value the option takes).
    void ReadVolumeOptions();
    void MarkPlayingResourcesUsed();
    void PauseVoices();
    void ResumeVoices();
    // The volume the output gets: at the start a 3D sound's distance attenuation and a stream's
    // floor are left out.
    float EffectiveVolume(const SoundInstance& instance, bool atStart) const;
    void ApplyVolume(SoundInstance& instance);
    // A position in the output's frame: relative to the ears' region, x negated.
    Vec3 ToListenerFrame(const WorldVec3& position) const;

    // The steps of Update that serve fades, moving sounds, ducking, the distance check, delayed
    // unloads and the statistics.
    void UpdateMusicDucking(int frameMs);
    void UpdateMasterFadeIn(int frameMs);
    void UpdateMasterFadeOut(int frameMs);
    void UpdateMovingSounds();
    // Releases the pending descriptors whose sound no longer plays.
    void UnloadPendingDescriptors();
    void UpdateFades(int frameMs);
    void AddStatisticsText() const;
    void AddDebuggingText() const;
    void UpdateDistanceCheck();

    // Unload's work, on the caller's descriptor or on a playing instance's copy.
    void UnloadOrDefer(SoundDescriptor& descriptor);
    // Gives back the reference Load took for the id; false when it has gone back already (or the
    // id never took one).
    bool ReleaseReference(int descriptorId);
    bool HoldsReference(int descriptorId) const;
    // The playing sounds, streams or samples, in slot order.
    std::vector<const SoundInstance*> PlayingInstances(bool streams) const;

    CriticalSection queueLock_;
    CriticalSection finishedLock_;
    int playCounter_ = 0;
    std::atomic<int> state_{STATE_UNAVAILABLE};
    int failures3D_ = 0;
    bool debugging_ = false;
    bool statistics_ = false;

    // The output outlives every instance, since instances hold its voices and streams.
    std::unique_ptr<audio::Device> device_;
    bool hardware3DOpen_ = false;
    bool software3DOpen_ = false;
    std::string hardwareDriverName_;
    std::string softwareDriverName_;
    ResourceManager<SoundResource> resources_;
    std::atomic<int> descriptorCounter_{0};
    // The resource reference each Load took, by descriptor id, until it is released.
    mutable CriticalSection referenceLock_;
    std::unordered_map<int, const SoundResource*> loadReferences_; // under referenceLock_
    std::vector<SoundDescriptor> pendingUnloads_; // one per descriptor id

    std::deque<BackgroundThreadSound> backgroundQueue_; // under queueLock_
    std::vector<std::unique_ptr<SoundInstance>> instances_; // every instance ever made
    std::vector<SoundInstance*> freeInstances_;
    std::array<SoundInstance*, kPlayingSlots> slots_{};
    // The slots of each descriptor id, so that finding an id's instance never walks the slots.
    PlayingSlotIndex slotsById_;
    static_assert(PlayingSlotIndex::kSlots == kPlayingSlots);
    // "Too Many Sounds Playing at once!": a game that plays far too much says so once a second.
    RepeatedLogLine refusalLog_;
    std::vector<FinishedNotice> finished_; // under finishedLock_
    std::vector<FinishedNotice> processing_;
    std::vector<MovingSound> movingSounds_;
    std::vector<Fade> fades_; // one per descriptor id
    WorldVec3 ears_;
    float cameraLerp_ = 5.0f;

    std::array<float, 4> setMultipliers_{1.0f, 1.0f, 1.0f, 1.0f};
    // The volume options as last read, before they were made volumes.
    std::array<float, 4> optionsRead_{1.0f, 1.0f, 1.0f, 1.0f};
    bool masterFadingOut_ = false;
    bool masterFadingIn_ = false;
    int masterFadeTotalMs_ = 0;
    int masterFadeRemainingMs_ = 0;
    float pauseMultiplier_ = 1.0f;
    float duckMultiplier_ = 1.0f;
    float duckTarget_ = 1.0f;
    bool soundDisabled_ = false;
    bool disabled2D_ = false;
    bool disabled3D_ = false;
    float masterVolume_ = 1.0f;
    bool distanceCheck_ = false;
};

} // namespace GAME
