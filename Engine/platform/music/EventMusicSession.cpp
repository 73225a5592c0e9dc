/*
 * Plays one event piece and then hands music back to the jukebox. Load reads the record and loads
 * the sound, and Play starts it at the current volume and marks it started. Update does nothing
 * while the piece plays; once it has ended, Update counts the delay down and, once per Play, asks
 * the jukebox to load the random-music playlist. IsActive stays true while the piece plays or the
 * delay is above 0.
 */
#include "platform/music/EventMusicSession.h"

#include "data/database/LoadTable.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "platform/music/SessionSupport.h"

namespace GAME {

GAME_DEFINE_CLASS(EventMusicSession, Object)

EventMusicSession::~EventMusicSession()
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    if (IsPlaying())
        sounds->FadeSound(sound_.id, kEndFadeMs, 0, false);
    // Waits for the fade's end when the piece still plays.
    sounds->Unload(sound_);
}

void EventMusicSession::Load(const LoadTable& table)
{
    eventMusicName_ = table.GetValue("eventMusicName", "");
    randomMusicPak_ = table.GetValue("randomMusicPak", "");
    recordVolume_ = currentVolume_ = table.GetFloat("volume", 0.0f);
    // The record gives seconds, so a delayTime of 5 becomes 5000 ms.
    delayMs_ = table.GetInt("delayTime", 0) * 1000;
    // A value of 1.5 s becomes 1500 ms; any fraction of a millisecond is cut off.
    fadeTimeMs_ = static_cast<int>(table.GetFloat("AmbientFadeTime", kDefaultFadeSeconds) * 1000.0f);
    if (SoundManager* sounds = SessionSounds(); sounds != nullptr && !eventMusicName_.empty())
        sounds->Load(eventMusicName_.c_str(), sound_);
    sound_.volumeSet = SoundManager::VOLUME_MUSIC;
}

bool EventMusicSession::IsPlaying() const
{
    const SoundManager* sounds = SessionSounds();
    return sounds != nullptr && sound_.id != -1 && sounds->IsPlaying(sound_);
}

void EventMusicSession::PlayAsEffect()
{
    sound_.volumeSet = SoundManager::VOLUME_EFFECTS;
}

void EventMusicSession::SetVolumeScale(float scale)
{
    // Example: a record volume of 0.8 with a scale of 0.5 gives 0.4, which Play also uses for a
    // later start.
    currentVolume_ = scale * recordVolume_;
    if (SoundManager* sounds = SessionSounds())
        sounds->UpdateVolume(sound_, currentVolume_);
}

void EventMusicSession::Play()
{
    sound_.volume = currentVolume_;
    if (SoundManager* sounds = SessionSounds())
        sounds->Play2D(sound_, true);
    started_ = true;
}

void EventMusicSession::Stop()
{
    if (SoundManager* sounds = SessionSounds())
        sounds->StopPlaying(sound_);
}

void EventMusicSession::AttemptToUnpause()
{
    if (!IsPlaying()) {
        Play();
        return;
    }
    if (SoundManager* sounds = SessionSounds())
        sounds->UpdateVolume(sound_, currentVolume_);
}

bool EventMusicSession::IsActive() const
{
    return IsPlaying() || delayMs_ > 0;
}

void EventMusicSession::Update(int ms)
{
    if (IsPlaying())
        return;
    // The delay counts down only after the piece has ended, so a delay of 3000 ms with 100 ms
    // updates lasts 30 updates past the end.
    delayMs_ -= ms;
    if (started_) {
        // Cleared so that the playlist is loaded only once for each Play.
        started_ = false;
        Jukebox::Get()->LoadMusicPlaylist(randomMusicPak_);
    }
}

} // namespace GAME
