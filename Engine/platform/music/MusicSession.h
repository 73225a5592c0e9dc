#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "platform/SoundDescriptor.h"

#include <string>
#include <vector>

namespace GAME {

// Endless background music from a playlist record: a drone, melodies and percussion pieces laid
// over each other, each started again after a random wait. Melodies play only while the drone
// does, percussion only while the drone and a melody do, and neither once the drone has played
// 80 s. A playlist without a drone keeps the melodies and percussion going on their own timers.
// All sounds are flat music (volume set 1), played through the engine's sound manager.
//
// Made by the jukebox from a record of class "MusicSession"; it starts paused. Not copyable: it
// owns the resource references of its sounds. Main thread only.
class GAME_API MusicSession : public Object {
    GAME_DECLARE_CLASS(MusicSession)
public:
    static constexpr int kMaxPieces = 10;
    // Steps run once this much time has gathered.
    static constexpr int kStepMs = 200;
    // Melodies and percussion rest once the drone has played this long.
    static constexpr int kDroneLimitMs = 80000;
    static constexpr int kStopFadeMs = 1500;

    MusicSession() = default;
    // Stops every sound and lets go of its resource.
    ~MusicSession() override;
    MusicSession(const MusicSession&) = delete;
    MusicSession& operator=(const MusicSession&) = delete;

    // Reads the drone, "Melody1" to "Melody10" and "Percussion1" to "Percussion10" with their
    // times and volumes, loads the sounds that are named (melodies and percussion that load are
    // kept in order, gaps left out) and draws the first waits.
    void Load(const LoadTable& table) override;

    void Pause() { paused_ = true; }
    void UnPause() { paused_ = false; }
    bool IsPaused() const { return paused_; }
    // Fades out whatever plays over 1.5 s.
    void Stop();
    // The jukebox's music fade, applied to every volume at the next steps.
    void SetVolumeScale(float scale);
    // Whether the drone (when there is one), a melody or a percussion piece plays.
    bool IsActive() const;
    void Update(int ms);

    void SetRecordName(const std::string& name) { recordName_ = name; }
    const std::string& GetRecordName() const { return recordName_; }
    void SetLogging(bool log) { log_ = log; }
    void SetDroneVolume(float volume);
    // Every melody gets the volume.
    void SetMelodyVolume(float volume);
    void SetPercussionVolume(float volume);

    // The session's lines of the jukebox's statistics.
    void AddStatisticText() const;

    // For tools and tests.
    bool HasDrone() const { return !noDrone_; }
    int GetNumMelodies() const { return static_cast<int>(melodies_.size()); }
    int GetNumPercussion() const { return static_cast<int>(percussion_.size()); }
    int GetDroneCountdown() const { return droneCountdown_; }
    int GetMelodyCountdown() const { return melodyCountdown_; }
    int GetPercussionCountdown() const { return percussionCountdown_; }
    int GetDronePlayedMs() const { return dronePlayedMs_; }
    const SoundDescriptor& GetDrone() const { return drone_; }
    const SoundDescriptor& GetCurrentMelody() const { return currentMelody_; }
    const SoundDescriptor& GetCurrentPercussion() const { return currentPercussion_; }

private:
    // A melody that loaded, with its own volume.
    struct Melody {
        SoundDescriptor sound;
        float volume = 0.0f;
    };

    void DroneStep(int ms);
    void MelodyStep(int ms);
    void PercussionStep(int ms);
    // The drone's next wait: from the jukebox's override range when it has one.
    int DrawDroneWait() const;
    // Whether the drone plays; a session without one counts as always playing its drone.
    bool IsDronePlaying() const;
    // Melodies and percussion may start or count down.
    bool IsGateOpen() const { return IsDronePlaying(); }
    bool IsPlaying(const SoundDescriptor& sound) const;
    void ApplyVolume(SoundDescriptor& sound, float volume) const;
    void Play(const char* what, SoundDescriptor& sound, float volume) const;
    void ReleaseSounds();
    // Whether the steps apply the volume scale to what plays: while it is not full, and once
    // more when it has come back to full.
    bool ScaleToApply() const { return volumeScale_ != 1.0f || fullScalePending_; }

    bool log_ = false;
    bool noDrone_ = true;
    bool randomizeMelodies_ = true;
    bool paused_ = false;
    std::string recordName_;

    SoundDescriptor drone_;
    std::vector<Melody> melodies_;
    std::vector<SoundDescriptor> percussion_;
    SoundDescriptor currentMelody_;
    float currentMelodyVolume_ = 0.0f;
    SoundDescriptor currentPercussion_;
    int currentMelodyIndex_ = 0;

    int droneCountdown_ = 0;
    int melodyCountdown_ = 0;
    int percussionCountdown_ = 0;
    int dronePlayedMs_ = 0;
    int droneMinTime_ = 0;
    int droneMaxTime_ = 0;
    int melodyMinTime_ = 0;
    int melodyMaxTime_ = 0;
    int percussionMinTime_ = 0;
    int percussionMaxTime_ = 0;
    float droneVolume_ = 0.0f;
    float percussionVolume_ = 0.0f;

    float volumeScale_ = 1.0f;
    bool fullScalePending_ = false;
    int accumulatedMs_ = 0;
};

} // namespace GAME
