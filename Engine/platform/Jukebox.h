#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/threads/Timer.h"
#include "platform/music/SessionSupport.h"

#include <string>

namespace GAME {

class AmbientSession;
class BossMusicSession;
class EventMusicSession;
class MusicSession;

// Decides which music and ambience play. Music: a random-music playlist plays while music is
// on; a newly asked-for one waits until the current one has fallen silent. Event music fades the
// other music out while it plays, and the music fades back in after it. Boss music plays beside
// the rest for a boss fight. Ambience: a newly asked-for playlist waits until 11 s have passed
// since the last switch, then cross-fades in over 10 s; the ambience is made again when day
// turns to night or back. Each playlist is a session made from its record through the object
// manager; the jukebox owns them and hands them back to the object manager to delete.
//
// The engine updates it every frame while game time runs (it measures its frames in machine
// time), cleans it when the world unloads and destroys it at shut-down. Main thread only.
class GAME_API Jukebox : public Singleton<Jukebox> {
public:
    static constexpr const char* kRecord = "Records/Sounds/Jukebox.dbr";
    // A new ambience waits this long after the last switch.
    static constexpr int kAmbientSwitchDelayMs = 11000;
    static constexpr int kDefaultFadeMs = 5000;
    static constexpr float kDefaultVolume = 0.75f;

    virtual ~Jukebox();

    void Update();
    // Hands every session back (the world is going away).
    void Clean();

    // Queues the playlist as the waiting music, unless it is the current one.
    void LoadMusicPlaylist(const std::string& record);
    // Queues the ambience for the next switch, unless it is the current one and not forced.
    void LoadAmbientPlaylist(const std::string& record, bool force);
    // Plays the record's event music while music is on, fading the other music out; with
    // `asEffect` it plays as a sound effect.
    void PlayEventMusic(const std::string& record, bool asEffect);
    // Fades the event music out over `ms` while the other music stays as silent as it is, then
    // fades that music in from silence over 5 s.
    void EndEventMusic(int ms);
    void AttemptToUnpauseEventMusic();
    // Fades the music out over `ms`, from the loudness it has now.
    void FadeOutMusic(int ms);
    void FadeInMusic();

    void StartMusic();
    void StopMusic();
    bool IsPlayingMusic() const { return musicOn_; }
    void StartAmbient() { ambientOn_ = true; }
    void StopAmbient(int ms);

    void InitiateBossMusic(const std::string& record);
    void BossMusicLeave();
    bool IsPlayingBossMusic() const { return bossSession_ != nullptr; }
    // Hands the boss session back (it may be the caller: it must return at once), lets the
    // ambiance manager give its music again and fades the music back in.
    void DeleteBossMusic();

    void SetTrackedPlayer(unsigned int id);
    void SetTrackedBoss(unsigned int id);
    unsigned int GetTrackedPlayer() const { return trackedPlayer_; }
    unsigned int GetTrackedBoss() const { return trackedBoss_; }
    bool IsTrackedPlayerDead() const { return trackedPlayerDead_; }
    bool IsTrackedBossDead() const { return trackedBossDead_; }
    void SetTrackedPlayerDead(bool dead) { trackedPlayerDead_ = dead; }
    void SetTrackedBossDead(bool dead) { trackedBossDead_ = dead; }

    void SetDroneVolume(float volume);
    void SetMelodyVolume(float volume);
    void SetPercussionVolume(float volume);
    void SetLoopVolume(float volume);
    void SetFrequentVolume(float volume);
    void SetModerateVolume(float volume);
    void SetUniqueVolume(float volume);

    void LogSounds(bool log);
    void LogMusic(bool log);

    // Hands the event session and both music sessions back at once.
    void AbsoluteMusicFade();
    bool ValidateMusicDBR(const char*) const { return true; }
    bool ValidateAmbientDBR(const char*) const { return true; }

    // Whether the day-night manager's hour lies strictly between sunrise and sunset.
    bool IsDay() const;
    // The range of the music drone's waits in seconds set by the ambience quality option; -1
    // when the option leaves the drone's own times.
    int GetDroneOverrideMin() const { return overrideMin_; }
    int GetDroneOverrideMax() const { return overrideMax_; }

    // The jukebox's lines of the sound statistics.
    void AddStatisticText() const;

    // For tools and tests.
    MusicSession* GetCurrentMusic() const { return currentMusic_.get(); }
    MusicSession* GetWaitingMusic() const { return waitingMusic_.get(); }
    AmbientSession* GetCurrentAmbient() const { return currentAmbient_.get(); }
    AmbientSession* GetIncomingAmbient() const { return incomingAmbient_.get(); }
    EventMusicSession* GetEventMusic() const { return eventSession_.get(); }
    BossMusicSession* GetBossMusic() const { return bossSession_.get(); }
    const std::string& GetNextAmbientPlaylist() const { return nextAmbientPlaylist_; }
    const std::string& GetCurrentAmbientPlaylist() const { return currentAmbientPlaylist_; }
    int GetAmbientSwitchDelay() const { return ambientSwitchDelay_; }
    int GetMusicFadeLevel() const { return musicFadeLevel_; }
    bool IsMusicFadingOut() const { return musicFadingOut_; }
    bool IsAmbientOn() const { return ambientOn_; }
    // Frames and cleans the jukebox has seen, so that the engine's order of calls can be checked.
    unsigned int GetNumUpdates() const { return updates_; }
    unsigned int GetNumCleans() const { return cleans_; }

private:
    friend class Singleton<Jukebox>;
    // Reads the jukebox record and whether it is day.
    Jukebox();

    void UpdateOverrideRange();
    void UpdateDayAndNight();
    void UpdateEventEndFade(int ms);
    void UpdateEventMusic(int ms);
    void UpdateMusic(int ms);
    void UpdateAmbience(int ms);
    // The music has faded back in once the event is over.
    void EventMusicEnded();
    void RestartMusicSession(MusicSession* session) const;

    SystemTimer timer_;
    SessionPtr<MusicSession> currentMusic_;
    SessionPtr<MusicSession> waitingMusic_;
    SessionPtr<AmbientSession> currentAmbient_;
    SessionPtr<AmbientSession> incomingAmbient_;
    SessionPtr<BossMusicSession> bossSession_;
    SessionPtr<EventMusicSession> eventSession_;

    bool eventEndFading_ = false;
    int eventEndFadeTotal_ = 0;
    int eventEndFadeRemaining_ = 0;
    bool logSounds_ = false;
    bool logMusic_ = false;
    bool ambientOn_ = false;
    bool musicOn_ = false;
    bool musicFadingOut_ = false;
    int musicFadeLevel_ = kDefaultFadeMs + 1;
    int ambientSwitchDelay_ = 0;
    std::string nextAmbientPlaylist_;
    std::string currentAmbientPlaylist_;
    bool musicFadeInPending_ = false;
    int musicFadeTime_ = kDefaultFadeMs;
    int ambientCrossFadeHalfTime_ = kDefaultFadeMs;
    int ambientCrossFadeRemaining_ = 0;
    float droneVolume_ = kDefaultVolume;
    float melodyVolume_ = kDefaultVolume;
    float percussionVolume_ = kDefaultVolume;
    float loopVolume_ = kDefaultVolume;
    float frequentVolume_ = kDefaultVolume;
    float moderateVolume_ = kDefaultVolume;
    float uniqueVolume_ = kDefaultVolume;
    bool isDay_ = true;
    float sunrise_ = 2.0f;
    float sunset_ = 11.0f;
    unsigned int trackedPlayer_ = 0;
    unsigned int trackedBoss_ = 0;
    bool trackedPlayerDead_ = false;
    bool trackedBossDead_ = false;
    int shortOverrideMin_ = 0;
    int shortOverrideMax_ = 0;
    int longOverrideMin_ = 0;
    int longOverrideMax_ = 0;
    int overrideMin_ = -1;
    int overrideMax_ = -1;
    unsigned int updates_ = 0;
    unsigned int cleans_ = 0;
};

} // namespace GAME
