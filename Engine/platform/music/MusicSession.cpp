/*
 * Plays three layers of a playlist, each on its own step. Update gathers time until 200 ms have
 * passed, then runs the drone, melody and percussion steps in that order with all of the gathered
 * time. Each layer keeps a countdown. While its sound plays, a countdown of 0 is drawn again, so
 * the next wait is ready. When nothing plays and the countdown is at most 0, the layer starts a
 * piece; otherwise the countdown runs down. The gates for melodies and percussion follow the
 * drone's state and dronePlayedMs_, and the volume scale reaches what plays only where
 * ScaleToApply holds.
 */
#include "platform/music/MusicSession.h"

#include "core/system/Log.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "platform/music/SessionSupport.h"

#include <string>

namespace GAME {

GAME_DEFINE_CLASS(MusicSession, Object)

namespace {

// Loads a named sound as flat music, preloaded; false (and an empty descriptor) when it fails.
bool LoadMusic(SoundManager& sounds, const char* name, SoundDescriptor& sound)
{
    // An empty name is skipped without asking the sound manager.
    if (*name == '\0' || !sounds.Load(name, sound))
        return false;
    sound.PreLoad(RESOURCE_PRIORITY_LOW);
    sound.volumeSet = SoundManager::VOLUME_MUSIC;
    return true;
}

} // namespace

MusicSession::~MusicSession()
{
    ReleaseSounds();
}

void MusicSession::ReleaseSounds()
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    const auto release = [&](SoundDescriptor& sound) {
        sounds->StopPlaying(sound);
        sounds->Unload(sound);
    };
    release(drone_);
    for (Melody& melody : melodies_)
        release(melody.sound);
    for (SoundDescriptor& piece : percussion_)
        release(piece);
}

void MusicSession::Load(const LoadTable& table)
{
    // Load may run again on the same session, so sounds from the earlier record are stopped and
    // released before the lists are cleared.
    ReleaseSounds();
    drone_ = SoundDescriptor();
    melodies_.clear();
    percussion_.clear();
    currentMelody_ = currentPercussion_ = SoundDescriptor();

    const char* droneName = table.GetValue("Drone", "");
    // A playlist without a drone sets noDrone_, which IsDronePlaying treats as a drone that always
    // plays.
    noDrone_ = *droneName == '\0';
    randomizeMelodies_ = table.GetBool("randomizeMelodies", true);
    percussionMinTime_ = table.GetInt("percussionMinTime", 0);
    percussionMaxTime_ = table.GetInt("percussionMaxTime", 0);
    melodyMinTime_ = table.GetInt("melodyMinTime", 0);
    melodyMaxTime_ = table.GetInt("melodyMaxTime", 0);
    droneMinTime_ = table.GetInt("droneMinTime", 0);
    droneMaxTime_ = table.GetInt("droneMaxTime", 0);
    percussionVolume_ = table.GetFloat("percussionVolume", 0.0f);
    droneVolume_ = table.GetFloat("droneVolume", 0.0f);

    if (SoundManager* sounds = SessionSounds()) {
        LoadMusic(*sounds, droneName, drone_);
        for (int i = 1; i <= kMaxPieces; ++i) {
            Melody melody;
            // The volume is read before the load, so it stays paired with its sound. If only
            // Melody1 and Melody3 load, they become entries 0 and 1.
            melody.volume = table.GetFloat("melodyVolume" + std::to_string(i), 0.0f);
            if (LoadMusic(*sounds, table.GetValue("Melody" + std::to_string(i), ""), melody.sound))
                melodies_.push_back(melody);
        }
        for (int i = 1; i <= kMaxPieces; ++i) {
            SoundDescriptor piece;
            if (LoadMusic(*sounds, table.GetValue("Percussion" + std::to_string(i), ""), piece))
                percussion_.push_back(piece);
        }
    }

    droneCountdown_ = DrawDroneWait();
    melodyCountdown_ = DrawWaitMs(melodyMinTime_, melodyMaxTime_);
    percussionCountdown_ = DrawWaitMs(percussionMinTime_, percussionMaxTime_);
}

int MusicSession::DrawDroneWait() const
{
    const Jukebox& jukebox = *Jukebox::Get();
    // An override minimum of -1 means the jukebox has no override, and the record's range is used.
    if (jukebox.GetDroneOverrideMin() != -1)
        return DrawWaitMs(jukebox.GetDroneOverrideMin(), jukebox.GetDroneOverrideMax());
    return DrawWaitMs(droneMinTime_, droneMaxTime_);
}

bool MusicSession::IsPlaying(const SoundDescriptor& sound) const
{
    const SoundManager* sounds = SessionSounds();
    return sounds != nullptr && sound.id != -1 && sounds->IsPlaying(sound);
}

bool MusicSession::IsDronePlaying() const
{
    return noDrone_ || IsPlaying(drone_);
}

void MusicSession::ApplyVolume(SoundDescriptor& sound, float volume) const
{
    if (SoundManager* sounds = SessionSounds())
        sounds->UpdateVolume(sound, volume);
}

void MusicSession::Play(const char* what, SoundDescriptor& sound, float volume) const
{
    sound.volume = volume;
    if (log_)
        LogMessage(LOG_ERROR, "%s: %s         Volume: %f", what, sound.GetFileName(), volume);
    if (SoundManager* sounds = SessionSounds())
        sounds->Play2D(sound, true);
}

void MusicSession::Stop()
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    // Only what plays is faded; nothing is unloaded, so the session can play again.
    for (const SoundDescriptor* sound : {&drone_, &currentMelody_, &currentPercussion_}) {
        if (IsPlaying(*sound))
            sounds->FadeSound(sound->id, kStopFadeMs, 0, false);
    }
}

void MusicSession::SetVolumeScale(float scale)
{
    // A fade that ends at full must still reach the sounds: the steps apply no scale of 1.
    if (scale == 1.0f && volumeScale_ != 1.0f)
        fullScalePending_ = true;
    volumeScale_ = scale;
}

bool MusicSession::IsActive() const
{
    return (!noDrone_ && IsPlaying(drone_)) || IsPlaying(currentMelody_) || IsPlaying(currentPercussion_);
}

void MusicSession::Update(int ms)
{
    if (paused_)
        return;
    accumulatedMs_ += ms;
    // Example: three calls of 70 ms gather 70 and 140 and return, then at 210 the steps run with
    // 210.
    if (accumulatedMs_ < kStepMs)
        return;
    const int step = accumulatedMs_;
    accumulatedMs_ = 0;
    DroneStep(step);
    MelodyStep(step);
    PercussionStep(step);
    // Cleared after all three steps have had one chance to apply a scale that is back to full.
    fullScalePending_ = false;
}

void MusicSession::DroneStep(int ms)
{
    if (noDrone_)
        return;
    if (IsPlaying(drone_)) {
        dronePlayedMs_ += ms;
        // A countdown of 0 was used up starting this play, so the next wait is drawn while the
        // drone plays.
        if (droneCountdown_ == 0)
            droneCountdown_ = DrawDroneWait();
        if (ScaleToApply())
            ApplyVolume(drone_, droneVolume_ * volumeScale_);
        return;
    }
    // Starting the drone resets dronePlayedMs_, which opens the 80 s limit for melodies and
    // percussion again.
    if (droneCountdown_ <= 0) {
        droneCountdown_ = 0;
        Play("Drone", drone_, droneVolume_ * volumeScale_);
        dronePlayedMs_ = 0;
        return;
    }
    if (ScaleToApply())
        ApplyVolume(drone_, droneVolume_ * volumeScale_);
    const Jukebox& jukebox = *Jukebox::Get();
    // The override is in seconds: with an override maximum of 30, a countdown of 45000 is drawn
    // again from the override's range.
    if (jukebox.GetDroneOverrideMax() != -1 && droneCountdown_ > jukebox.GetDroneOverrideMax() * 1000)
        droneCountdown_ = DrawWaitMs(jukebox.GetDroneOverrideMin(), jukebox.GetDroneOverrideMax());
    // The countdown may go below 0; the next step then starts the drone.
    droneCountdown_ -= ms;
}

void MusicSession::MelodyStep(int ms)
{
    if (melodies_.empty())
        return;
    const float volume = currentMelodyVolume_ * volumeScale_;
    if (IsPlaying(currentMelody_)) {
        if (melodyCountdown_ == 0)
            melodyCountdown_ = DrawWaitMs(melodyMinTime_, melodyMaxTime_);
        if (ScaleToApply())
            ApplyVolume(currentMelody_, volume);
        return;
    }
    if (melodyCountdown_ <= 0) {
        melodyCountdown_ = 0;
        const int count = static_cast<int>(melodies_.size());
        // Example in order: with 3 melodies and index 2, the next index is 0.
        currentMelodyIndex_ = randomizeMelodies_ ? Random() % count : (currentMelodyIndex_ + 1) % count;
        currentMelody_ = melodies_[currentMelodyIndex_].sound;
        currentMelodyVolume_ = melodies_[currentMelodyIndex_].volume;
        // With the gate closed the melody is picked but not played, and the countdown stays at 0,
        // so each step picks again until the gate opens.
        if (IsGateOpen())
            Play("Melody", currentMelody_, currentMelodyVolume_ * volumeScale_);
        return;
    }
    // The wait runs only while the drone plays and has played less than 80 s; once dronePlayedMs_
    // reaches 80000 it stays put until the drone starts again.
    if (IsGateOpen() && dronePlayedMs_ < kDroneLimitMs) {
        ApplyVolume(currentMelody_, volume);
        melodyCountdown_ -= ms;
    }
}

void MusicSession::PercussionStep(int ms)
{
    if (percussion_.empty())
        return;
    if (IsPlaying(currentPercussion_)) {
        if (percussionCountdown_ == 0)
            percussionCountdown_ = DrawWaitMs(percussionMinTime_, percussionMaxTime_);
        if (ScaleToApply())
            ApplyVolume(currentPercussion_, percussionVolume_ * volumeScale_);
        return;
    }
    if (percussionCountdown_ <= 0) {
        percussionCountdown_ = 0;
        // The pick is kept even when it does not play; each later step picks again.
        currentPercussion_ = percussion_[Random() % static_cast<int>(percussion_.size())];
        // Percussion also needs a melody playing, so it never sounds alone.
        if (IsGateOpen() && IsPlaying(currentMelody_) && dronePlayedMs_ < kDroneLimitMs)
            Play("Percussion", currentPercussion_, percussionVolume_ * volumeScale_);
        return;
    }
    // The wait runs only while the drone plays, or always when there is no drone.
    if (IsDronePlaying())
        percussionCountdown_ -= ms;
}

void MusicSession::SetDroneVolume(float volume)
{
    droneVolume_ = volume;
    // Applied without the scale; the next step that applies the scale uses droneVolume_ times it.
    ApplyVolume(drone_, volume);
}

void MusicSession::SetMelodyVolume(float volume)
{
    // Every melody gets the same volume, replacing the volumes read from the record.
    for (Melody& melody : melodies_)
        melody.volume = volume;
    currentMelodyVolume_ = volume;
    ApplyVolume(currentMelody_, volume);
}

void MusicSession::SetPercussionVolume(float volume)
{
    percussionVolume_ = volume;
    ApplyVolume(currentPercussion_, volume);
}

void MusicSession::AddStatisticText() const
{
    // Without an engine there is nowhere to write the lines, so nothing is written.
    if (gEngine == nullptr)
        return;
    Engine& engine = *gEngine;
    if (paused_) {
        engine.AddStatisticText("     -=PAUSED=-");
        return;
    }
    if (noDrone_)
        engine.AddStatisticText("     Drone: No Drone Mode");
    else if (IsPlaying(drone_))
        engine.AddStatisticText("     Drone: %s", drone_.GetFileName());
    else
        engine.AddStatisticText("     Drone: Countdown: %d", droneCountdown_ / 1000 + 1);
    if (IsPlaying(currentMelody_))
        engine.AddStatisticText("     Melody: %s", currentMelody_.GetFileName());
    else
        engine.AddStatisticText("     Melody: Countdown: %d", melodyCountdown_ / 1000 + 1);
    if (IsPlaying(currentPercussion_))
        engine.AddStatisticText("     Percussion: %s", currentPercussion_.GetFileName());
    else
        engine.AddStatisticText("     Percussion: Countdown: %d", percussionCountdown_ / 1000 + 1);
}

} // namespace GAME
