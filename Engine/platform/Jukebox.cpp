/*
 * Plays the game's music and ambient sound through session objects that the object manager makes
 * from database records. Update drives it once a frame with the elapsed milliseconds. Random music
 * has a current and a waiting session, and the waiting one takes over when the current one stops
 * being active. Event music fades the random music out through a millisecond level counter and,
 * once it ends, back in. Ambient playlists are queued by name, made after a switch delay and
 * cross-faded. Volume and logging setters store the value and pass it to the live sessions.
 */
#include "platform/Jukebox.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "core/text/Options.h"
#include "data/database/LoadTable.h"
#include "platform/music/AmbientSession.h"
#include "platform/music/BossMusicSession.h"
#include "platform/music/EventMusicSession.h"
#include "platform/music/MusicSession.h"
#include "world/AmbianceManager.h"
#include "world/DayNightManager.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// A session of class T made from the record, or null when the record makes none or makes an
// object of another class.
template <class T>
SessionPtr<T> MakeSession(const std::string& record)
{
    return SessionPtr<T>(ObjectManager::Get()->CreateObjectFromFile<T>(record, 0, true));
}

// The record's table, or null when there is no object manager's depot to ask.
const LoadTable* RecordTable(const std::string& record)
{
    return ObjectManager::Get()->LoadTableFile(record);
}

} // namespace

Jukebox::Jukebox()
{
    // Without the jukebox record the fields keep their initial values, and IsDay runs with those.
    if (const LoadTable* table = RecordTable(kRecord)) {
        sunrise_ = table->GetFloat("Sunrise", 2.0f);
        sunset_ = table->GetFloat("Sunset", 11.0f);
        // The override bounds are stored as floats in the record and truncated to whole numbers.
        shortOverrideMin_ = static_cast<int>(table->GetFloat("ShortOverrideMin", 0.0f));
        shortOverrideMax_ = static_cast<int>(table->GetFloat("ShortOverrideMax", 0.0f));
        longOverrideMin_ = static_cast<int>(table->GetFloat("LongOverrideMin", 0.0f));
        longOverrideMax_ = static_cast<int>(table->GetFloat("LongOverrideMax", 0.0f));
    }
    // Recorded so that UpdateDayAndNight reacts only when day actually turns to night or back.
    isDay_ = IsDay();
}

Jukebox::~Jukebox()
{
    Clean();
}

bool Jukebox::IsDay() const
{
    const float hours = DayNightManager::Get()->GetTimeInHours();
    // Both comparisons are strict, so at exactly sunrise or sunset it is night; with 2 and 11,
    // hour 5.5 is day and 11.0 is night.
    return hours > sunrise_ && hours < sunset_;
}

void Jukebox::Clean()
{
    ++cleans_;
    currentMusic_.reset();
    waitingMusic_.reset();
    currentAmbient_.reset();
    incomingAmbient_.reset();
    bossSession_.reset();
    eventSession_.reset();
}

void Jukebox::AbsoluteMusicFade()
{
    eventSession_.reset();
    currentMusic_.reset();
    waitingMusic_.reset();
}

void Jukebox::LoadMusicPlaylist(const std::string& record)
{
    // Asking again for the playlist that is already current does nothing; any other playlist
    // replaces the waiting session.
    if (currentMusic_ != nullptr && currentMusic_->GetRecordName() == record)
        return;
    waitingMusic_.reset();
    waitingMusic_ = MakeSession<MusicSession>(record);
    if (logMusic_)
        LogMessage(LOG_ERROR, "Jukebox Command:  Load Music Playlist: %s", record.c_str());
    if (waitingMusic_ == nullptr) {
        LogMessage(LOG_ERROR, "Could Not Play DBR: %s", record.c_str());
        return;
    }
    waitingMusic_->SetLogging(logMusic_);
    waitingMusic_->SetRecordName(record);
    // Made paused; UpdateMusic moves it to current once the current session is gone or inactive,
    // then unpauses it.
    waitingMusic_->Pause();
}

void Jukebox::LoadAmbientPlaylist(const std::string& record, bool force)
{
    if (logSounds_) {
        LogMessage(LOG_ERROR, "Jukebox Command:  Putting %s, in stored ambient slot.", record.c_str());
        LogMessage(LOG_ERROR, "Will play stored ambient in %d seconds", std::max(ambientSwitchDelay_, 0) / 1000);
    }
    // Only the name is stored; UpdateAmbience makes the session after the switch delay. Without
    // force, a request for the current playlist is ignored; the day/night change forces a reload.
    if (force || currentAmbientPlaylist_ != record)
        nextAmbientPlaylist_ = record;
}

void Jukebox::PlayEventMusic(const std::string& record, bool asEffect)
{
    const LoadTable* table = RecordTable(record);
    // Nothing happens without a record table, a non-empty eventMusicName, or music switched on.
    if (table == nullptr || *table->GetValue("eventMusicName", "") == '\0' || !musicOn_)
        return;
    eventSession_.reset();
    // An end fade belonged to the session just handed back.
    eventEndFading_ = false;
    eventSession_ = MakeSession<EventMusicSession>(record);
    if (logMusic_)
        LogMessage(LOG_ERROR, "Jukebox Command:  Play Event Music: %s", record.c_str());
    if (eventSession_ == nullptr)
        return;
    eventSession_->SetRecordName(record);
    if (asEffect)
        eventSession_->PlayAsEffect();
    // The random music fades over the event's own fade time while the event starts at once.
    FadeOutMusic(eventSession_->GetFadeTime());
    eventSession_->Play();
}

void Jukebox::EndEventMusic(int ms)
{
    if (eventSession_ == nullptr)
        return;
    eventEndFading_ = true;
    // UpdateEventEndFade counts the remaining time down from ms and scales the event's volume by
    // remaining over total.
    eventEndFadeTotal_ = eventEndFadeRemaining_ = ms;
    FadeOutMusic(kDefaultFadeMs);
}

void Jukebox::AttemptToUnpauseEventMusic()
{
    if (eventSession_ != nullptr)
        eventSession_->AttemptToUnpause();
}

void Jukebox::FadeOutMusic(int ms)
{
    // The fade goes on from the loudness the music has now: full music starts one millisecond
    // into the new fade, silent music stays silent, and music half faded in falls from half.
    const float loudness =
        musicFadeTime_ > 0
            ? std::clamp(static_cast<float>(musicFadeLevel_) / static_cast<float>(musicFadeTime_), 0.0f, 1.0f)
            : (musicFadingOut_ ? 0.0f : 1.0f);
    musicFadeTime_ = ms;
    musicFadingOut_ = true;
    musicFadeInPending_ = false;
    // For example, music fully up (level 2000 of 2000) faded out over 3000 ms has loudness 1 and
    // gets level min(2999, 3000) = 2999; music half up (1000 of 2000) gets 1500.
    musicFadeLevel_ = std::min(ms - 1, static_cast<int>(std::lround(loudness * static_cast<float>(ms))));
    if (logMusic_)
        LogMessage(LOG_ERROR, "Jukebox Command:  Fade Out");
}

void Jukebox::FadeInMusic()
{
    // Only a fade-out can be turned round; otherwise the call does nothing.
    if (!musicFadingOut_)
        return;
    if (logMusic_)
        LogMessage(LOG_ERROR, "Jukebox Command:  Fade In.... First Pass");
    musicFadingOut_ = false;
    musicFadeInPending_ = true;
}

void Jukebox::StartMusic()
{
    musicOn_ = true;
    // The waiting session, made paused by LoadMusicPlaylist, is unpaused as well.
    for (MusicSession* session : {currentMusic_.get(), waitingMusic_.get()}) {
        if (session != nullptr)
            session->UnPause();
    }
}

void Jukebox::StopMusic()
{
    for (MusicSession* session : {currentMusic_.get(), waitingMusic_.get()}) {
        if (session != nullptr) {
            session->Pause();
            session->Stop();
        }
    }
    // Cleared after stopping, so Update skips UpdateMusic and the sessions stay stopped until
    // StartMusic.
    musicOn_ = false;
}

void Jukebox::StopAmbient(int ms)
{
    for (AmbientSession* session : {currentAmbient_.get(), incomingAmbient_.get()}) {
        if (session != nullptr)
            session->Stop(ms);
    }
    // Ambient sessions get the stop time; Update no longer runs UpdateAmbience afterwards.
    ambientOn_ = false;
}

void Jukebox::InitiateBossMusic(const std::string& record)
{
    // A call while a boss session exists restarts it instead of making a second one.
    if (bossSession_ != nullptr) {
        bossSession_->Restart();
        return;
    }
    bossSession_ = MakeSession<BossMusicSession>(record);
    if (bossSession_ != nullptr)
        bossSession_->Start();
}

void Jukebox::BossMusicLeave()
{
    if (bossSession_ != nullptr)
        bossSession_->Leave();
}

void Jukebox::DeleteBossMusic()
{
    // The session may be the caller, inside its own update: the object manager deletes it only
    // after that update has returned.
    bossSession_.reset();
    // Ambient music is reset through the ambiance manager when the engine has one, then the random
    // music fades back in.
    if (gEngine != nullptr && gEngine->GetAmbianceManager() != nullptr)
        gEngine->GetAmbianceManager()->ResetAmbientMusic();
    FadeInMusic();
}

void Jukebox::SetTrackedPlayer(unsigned int id)
{
    trackedPlayer_ = id;
    // A new id clears the dead flag left over from the previous one.
    trackedPlayerDead_ = false;
}

void Jukebox::SetTrackedBoss(unsigned int id)
{
    trackedBoss_ = id;
    trackedBossDead_ = false;
}

void Jukebox::SetDroneVolume(float volume)
{
    // Only the current music session is told; the waiting one is not.
    droneVolume_ = volume;
    if (currentMusic_ != nullptr)
        currentMusic_->SetDroneVolume(volume);
}

void Jukebox::SetMelodyVolume(float volume)
{
    melodyVolume_ = volume;
    if (currentMusic_ != nullptr)
        currentMusic_->SetMelodyVolume(volume);
}

void Jukebox::SetPercussionVolume(float volume)
{
    percussionVolume_ = volume;
    if (currentMusic_ != nullptr)
        currentMusic_->SetPercussionVolume(volume);
}

void Jukebox::SetLoopVolume(float volume)
{
    // Only the current ambient session is told; an incoming one is not.
    loopVolume_ = volume;
    if (currentAmbient_ != nullptr)
        currentAmbient_->SetLoopVolume(volume);
}

void Jukebox::SetFrequentVolume(float volume)
{
    frequentVolume_ = volume;
    if (currentAmbient_ != nullptr)
        currentAmbient_->SetFrequentVolume(volume);
}

void Jukebox::SetModerateVolume(float volume)
{
    moderateVolume_ = volume;
    if (currentAmbient_ != nullptr)
        currentAmbient_->SetModerateVolume(volume);
}

void Jukebox::SetUniqueVolume(float volume)
{
    uniqueVolume_ = volume;
    if (currentAmbient_ != nullptr)
        currentAmbient_->SetUniqueVolume(volume);
}

void Jukebox::LogSounds(bool log)
{
    // Both ambient sessions are switched, so a cross-fade in progress logs the same way on both
    // sides.
    logSounds_ = log;
    for (AmbientSession* session : {currentAmbient_.get(), incomingAmbient_.get()}) {
        if (session != nullptr)
            session->SetLogging(log);
    }
}

void Jukebox::LogMusic(bool log)
{
    logMusic_ = log;
    for (MusicSession* session : {currentMusic_.get(), waitingMusic_.get()}) {
        if (session != nullptr)
            session->SetLogging(log);
    }
}

void Jukebox::Update()
{
    ++updates_;
    timer_.Update();
    const int ms = timer_.GetElapsedTime();
    // The event's end fade runs before the event session's own update, so a fade that has just
    // ended frees the session before it is updated.
    UpdateOverrideRange();
    UpdateDayAndNight();
    UpdateEventEndFade(ms);
    // The boss session may hand itself back in its update; the object manager keeps it alive
    // until the update has returned.
    if (bossSession_ != nullptr)
        bossSession_->Update(ms);
    UpdateEventMusic(ms);
    if (musicOn_)
        UpdateMusic(ms);
    if (ambientOn_)
        UpdateAmbience(ms);
}

void Jukebox::UpdateOverrideRange()
{
    if (gEngine == nullptr)
        return;
    // HIGH takes the short range and LOW the long one; MEDIUM sets both bounds to -1, and any
    // other value leaves the range as it was.
    switch (gEngine->GetOptions()->GetQuality(Options::AMBIENT_FREQUENCY)) {
    case Options::QUALITY_HIGH:
        overrideMin_ = shortOverrideMin_;
        overrideMax_ = shortOverrideMax_;
        break;
    case Options::QUALITY_MEDIUM:
        overrideMin_ = overrideMax_ = -1;
        break;
    case Options::QUALITY_LOW:
        overrideMin_ = longOverrideMin_;
        overrideMax_ = longOverrideMax_;
        break;
    }
}

void Jukebox::UpdateDayAndNight()
{
    const bool day = IsDay();
    if (day == isDay_)
        return;
    // The ambient session picks its day or night sounds as it is made. A playlist waiting to be
    // made picks them itself: the current one must not take its place.
    if (nextAmbientPlaylist_.empty())
        LoadAmbientPlaylist(currentAmbientPlaylist_, true);
    // Updated even when a playlist is already waiting, so each change is handled once.
    isDay_ = day;
}

void Jukebox::EventMusicEnded()
{
    // A fade-in starts only if the music was fading out; the restart itself waits in UpdateMusic.
    if (!musicFadingOut_)
        return;
    musicFadingOut_ = false;
    musicFadeInPending_ = true;
}

void Jukebox::UpdateEventEndFade(int ms)
{
    if (!eventEndFading_)
        return;
    // For example, with a total of 1000 and 300 ms elapsed, 700 remain and the event plays at 0.7;
    // once below 0 the session is stopped and freed.
    eventEndFadeRemaining_ -= ms;
    // A fade of no length, or one whose session has gone meanwhile, ends at once.
    if (eventEndFadeRemaining_ < 0 || eventEndFadeTotal_ <= 0 || eventSession_ == nullptr) {
        eventEndFading_ = false;
        if (eventSession_ != nullptr)
            eventSession_->Stop();
        eventSession_.reset();
        EventMusicEnded();
        return;
    }
    eventSession_->SetVolumeScale(static_cast<float>(eventEndFadeRemaining_) / static_cast<float>(eventEndFadeTotal_));
}

void Jukebox::UpdateEventMusic(int ms)
{
    if (eventSession_ == nullptr)
        return;
    eventSession_->Update(ms);
    if (eventSession_->IsActive())
        return;
    // An event session that is no longer active is freed, and a fade-out of the random music turns
    // into a fade-in.
    eventSession_.reset();
    EventMusicEnded();
}

void Jukebox::RestartMusicSession(MusicSession* session) const
{
    if (session == nullptr)
        return;
    session->Pause();
    session->Stop();
    session->UnPause();
}

void Jukebox::UpdateMusic(int ms)
{
    // The restart happens only once the level has reached 0, that is, after the fade-out has
    // stopped the sessions. If the fade-out is turned round earlier, the level just rises again
    // and the flag stays set.
    if (musicFadeInPending_ && musicFadeLevel_ == 0) {
        musicFadeInPending_ = false;
        if (logMusic_)
            LogMessage(LOG_ERROR, "Jukebox Command:  Fade In");
        RestartMusicSession(currentMusic_.get());
        RestartMusicSession(waitingMusic_.get());
    }

    // The level is in milliseconds: while fading out it falls by ms, and once below 0 it is held
    // at 0 and both sessions are paused and stopped. For example, level 150 with ms 200 gives -50,
    // then 0. While fading in it rises up to musicFadeTime_.
    if (musicFadingOut_) {
        if (musicFadeLevel_ >= 0)
            musicFadeLevel_ -= ms;
        if (musicFadeLevel_ < 0) {
            musicFadeLevel_ = 0;
            for (MusicSession* session : {currentMusic_.get(), waitingMusic_.get()}) {
                if (session != nullptr) {
                    session->Pause();
                    session->Stop();
                }
            }
        }
    } else {
        musicFadeLevel_ = std::min(musicFadeLevel_ + ms, musicFadeTime_);
    }

    if (currentMusic_ != nullptr) {
        // A fade of no length is over at once.
        const float scale = musicFadeTime_ > 0
                                ? static_cast<float>(musicFadeLevel_) / static_cast<float>(musicFadeTime_)
                                : (musicFadingOut_ ? 0.0f : 1.0f);
        // For example, level 500 of a 2000 ms fade plays the current music at 0.25.
        currentMusic_->SetVolumeScale(scale);
    }

    // The waiting playlist takes over once the current one has ended or there is none; the move
    // leaves waitingMusic_ null.
    if (waitingMusic_ != nullptr && (currentMusic_ == nullptr || !currentMusic_->IsActive()))
        currentMusic_ = std::move(waitingMusic_);

    // Music that has faded out completely is neither unpaused nor updated, so it stays silent
    // until a fade-in.
    if (musicFadingOut_ && musicFadeLevel_ == 0)
        return;
    if (currentMusic_ != nullptr)
        currentMusic_->UnPause();
    if (waitingMusic_ != nullptr)
        waitingMusic_->Update(ms);
    if (currentMusic_ != nullptr)
        currentMusic_->Update(ms);
}

void Jukebox::UpdateAmbience(int ms)
{
    // A name of one character or less counts as nothing queued. While nothing is queued the delay
    // keeps counting down below 0, so the next request switches at once; after a switch the delay
    // starts again from kAmbientSwitchDelayMs.
    if (nextAmbientPlaylist_.size() > 1 && ambientSwitchDelay_ <= 0) {
        currentAmbientPlaylist_ = nextAmbientPlaylist_;
        incomingAmbient_ = MakeSession<AmbientSession>(currentAmbientPlaylist_);
        if (logSounds_)
            LogMessage(LOG_ERROR, "Jukebox Command:  Load Ambient Playlist: %s", currentAmbientPlaylist_.c_str());
        if (incomingAmbient_ != nullptr) {
            incomingAmbient_->SetRecordName(currentAmbientPlaylist_);
            incomingAmbient_->SetLogging(logSounds_);
            // The cross-fade lasts twice the half time: with a half time of 1500, it runs 3000 ms,
            // and after 750 ms the incoming session plays at 0.25 and the current one at 0.75.
            ambientCrossFadeRemaining_ = 2 * ambientCrossFadeHalfTime_;
        }
        ambientSwitchDelay_ = kAmbientSwitchDelayMs;
        nextAmbientPlaylist_.clear();
    } else {
        ambientSwitchDelay_ -= ms;
    }

    if (ambientCrossFadeRemaining_ > 0) {
        ambientCrossFadeRemaining_ -= ms;
        if (ambientCrossFadeRemaining_ > 0) {
            const float out = static_cast<float>(ambientCrossFadeRemaining_) / static_cast<float>(2 * ambientCrossFadeHalfTime_);
            if (incomingAmbient_ != nullptr)
                incomingAmbient_->SetVolumeScale(1.0f - out);
            if (currentAmbient_ != nullptr)
                currentAmbient_->SetVolumeScale(out);
        }
    }
    // At the end of the cross-fade, or at once when there was none, the incoming session replaces
    // the current one at full volume and the old one is released.
    if (ambientCrossFadeRemaining_ <= 0 && incomingAmbient_ != nullptr) {
        currentAmbient_ = std::move(incomingAmbient_);
        currentAmbient_->SetVolumeScale(1.0f);
        ambientCrossFadeRemaining_ = 0;
    }

    if (incomingAmbient_ != nullptr)
        incomingAmbient_->Update(ms);
    if (currentAmbient_ != nullptr)
        currentAmbient_->Update(ms);
}

void Jukebox::AddStatisticText() const
{
    if (gEngine == nullptr)
        return;
    Engine& engine = *gEngine;
    if (eventSession_ != nullptr) {
        engine.AddStatisticText("Playing EventMusic: %s", eventSession_->GetRecordName().c_str());
        // Empty lines separate the groups in the statistics display.
        engine.AddStatisticText("%s", "");
    }
    engine.AddStatisticText("Playing RandomMusic: %s",
                            currentMusic_ != nullptr ? currentMusic_->GetRecordName().c_str() : "");
    if (currentMusic_ != nullptr)
        currentMusic_->AddStatisticText();
    engine.AddStatisticText("Stored RandomMusic: %s",
                            waitingMusic_ != nullptr ? waitingMusic_->GetRecordName().c_str() : "");
    if (currentMusic_ != nullptr || waitingMusic_ != nullptr)
        engine.AddStatisticText("%s", "");
    engine.AddStatisticText("Playing AmbientSound: %s",
                            currentAmbient_ != nullptr ? currentAmbient_->GetRecordName().c_str() : "");
    if (currentAmbient_ != nullptr)
        currentAmbient_->AddStatisticText();
    // Shows the queued playlist name rather than a session; it is empty when nothing waits.
    engine.AddStatisticText("Stored AmbientSound: %s", nextAmbientPlaylist_.c_str());
}

} // namespace GAME
