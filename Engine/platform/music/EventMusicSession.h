#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "platform/SoundDescriptor.h"

#include <string>

namespace GAME {

// One piece of music for an event (entering a place, a quest's turn): the jukebox fades the
// other music out while it plays. When the piece has ended the session hands the jukebox its
// random-music playlist and stays active for its delay, so that the music comes back only then.
//
// Made by the jukebox from a record of class "EventMusicSession". Not copyable: it owns the
// resource reference of its sound. Main thread only.
class GAME_API EventMusicSession : public Object {
    GAME_DECLARE_CLASS(EventMusicSession)
public:
    // Fade-out of a piece that still plays when the session goes.
    static constexpr int kEndFadeMs = 2000;
    static constexpr float kDefaultFadeSeconds = 2.0f;

    EventMusicSession() = default;
    // Fades the piece out when it still plays, and lets go of its resource once it has ended.
    ~EventMusicSession() override;
    EventMusicSession(const EventMusicSession&) = delete;
    EventMusicSession& operator=(const EventMusicSession&) = delete;

    // Reads "eventMusicName", "randomMusicPak", "volume", "delayTime" (seconds) and
    // "AmbientFadeTime" (seconds) and loads the piece as music.
    void Load(const LoadTable& table) override;

    void SetRecordName(const std::string& name) { recordName_ = name; }
    const std::string& GetRecordName() const { return recordName_; }
    // The piece plays as a sound effect (volume set 0) instead of music.
    void PlayAsEffect();
    // How long the jukebox takes to fade the other music out, in ms.
    int GetFadeTime() const { return fadeTimeMs_; }
    // The record's volume times `scale`, applied to the piece.
    void SetVolumeScale(float scale);
    void Play();
    void Stop();
    // Applies the volume again when the piece still plays (after a pause of the sound), else
    // plays it again.
    void AttemptToUnpause();
    // While the piece plays and for its delay afterwards.
    bool IsActive() const;
    void Update(int ms);

    const SoundDescriptor& GetSound() const { return sound_; }
    const std::string& GetRandomMusicPlaylist() const { return randomMusicPak_; }

private:
    bool IsPlaying() const;

    SoundDescriptor sound_;
    float recordVolume_ = 0.0f;
    float currentVolume_ = 0.0f;
    int delayMs_ = 0;
    int fadeTimeMs_ = static_cast<int>(kDefaultFadeSeconds * 1000.0f);
    bool started_ = false;
    std::string randomMusicPak_;
    std::string eventMusicName_;
    std::string recordName_;
};

} // namespace GAME
