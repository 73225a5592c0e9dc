#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "platform/SoundDescriptor.h"

#include <string>
#include <vector>

namespace GAME {

class LoadTable;

// One ambience playlist: a loop that, every 38 s, cross-fades over 7 s into a second copy of
// itself, and three sets of one-shots (frequent, moderate, unique), each started after a random
// wait at a random pitch one unit from the listener in a random direction. A record may give
// night sounds; they are used when it is night as the session is made.
//
// Made by the jukebox from a record of class "AmbientSession". Not copyable: it owns the resource
// references of its sounds. Main thread only.
class GAME_API AmbientSession : public Object {
    GAME_DECLARE_CLASS(AmbientSession)
public:
    static constexpr int kStepMs = 200;
    // The loop plays alone this long before the next copy fades in over the cross-fade.
    static constexpr int kLoopSoloMs = 38000;
    static constexpr int kLoopCrossFadeMs = 7000;
    // One-shots play at one of these rates, each as likely.
    static constexpr int kRates[] = {39293, 41630, 44100, 46701};
    // Radians per degree of the one-shots' random direction.
    static constexpr float kRadiansPerDegree = 0.017444445f;

    enum Set : int { FREQUENT = 0, MODERATE = 1, UNIQUE = 2 };

    AmbientSession() = default;
    // Stops every sound and lets go of its resource.
    ~AmbientSession() override;
    AmbientSession(const AmbientSession&) = delete;
    AmbientSession& operator=(const AmbientSession&) = delete;

    // Reads the day keys, or the night keys when the record enables night sounds and the jukebox
    // says it is night, loads the loop twice and the one-shots that are named (kept in order,
    // gaps left out), and draws the first waits.
    void Load(const LoadTable& table) override;
    void Update(int ms);
    // The jukebox's cross-fade. Lowers a playing one-shot whose set is at least as loud as the
    // scale to the scale, and applies the loop's volume again.
    void SetVolumeScale(float scale);
    // Fades every sound out over `ms`; 0 stops them at once.
    void Stop(int ms);

    void SetRecordName(const std::string& name) { recordName_ = name; }
    const std::string& GetRecordName() const { return recordName_; }
    void SetLogging(bool log) { log_ = log; }
    void SetLoopVolume(float volume);
    void SetFrequentVolume(float volume) { SetSetVolume(FREQUENT, volume); }
    void SetModerateVolume(float volume) { SetSetVolume(MODERATE, volume); }
    void SetUniqueVolume(float volume) { SetSetVolume(UNIQUE, volume); }

    // The session's lines of the jukebox's statistics.
    void AddStatisticText() const;

    // For tools and tests.
    const std::string& GetLoopName() const { return loopName_; }
    const SoundDescriptor& GetLoopA() const { return loopA_; }
    const SoundDescriptor& GetLoopB() const { return loopB_; }
    int GetLoopElapsed() const { return loopElapsedMs_; }
    int GetLoopCrossFade() const { return loopCrossFadeMs_; }
    int GetCount(Set set) const { return static_cast<int>(sets_[set].sounds.size()); }
    int GetCountdown(Set set) const { return sets_[set].countdownMs; }
    float GetVolume(Set set) const { return sets_[set].volume; }
    const SoundDescriptor& GetCurrent(Set set) const { return sets_[set].current; }

private:
    // A one-shot that loaded.
    struct OneShot {
        SoundDescriptor sound;
        bool force2D = false;
    };

    struct OneShotSet {
        std::vector<OneShot> sounds;
        int countdownMs = 0;
        int minTime = 0;
        int maxTime = 0;
        float volume = 0.0f;
        SoundDescriptor current;
    };

    void ReadSet(const LoadTable& table, Set set, const std::string& prefix, bool preload);
    void LoopStep(int ms);
    void OneShotStep(Set set, int ms);
    void SetSetVolume(Set set, float volume);
    bool IsPlaying(const SoundDescriptor& sound) const;
    void ReleaseSounds();

    bool log_ = false;
    SoundDescriptor loopA_;
    SoundDescriptor loopB_;
    std::string loopName_;
    float loopVolume_ = 0.0f;
    OneShotSet sets_[3];
    float volumeScale_ = 1.0f;
    bool firstPlay_ = true;
    int loopElapsedMs_ = 0;
    int loopCrossFadeMs_ = 0;
    std::string recordName_;
    int accumulatedMs_ = 0;
};

} // namespace GAME
