/*
 * Runs a boss fight's four pieces through a state machine that Update advances, while a fade level
 * in ms, between 0 and leaveFadeMs_, sets the volume of every piece. Load must come before Start,
 * since it sets leaveFadeMs_, the top of the fade's range. Start sets the level and the target to
 * full and plays the intro; Leave and Restart only move the target, and UpdateFade walks the level
 * toward it by the elapsed time. When the level reaches 0, or the ending has stopped, the session
 * asks the jukebox to delete it, and Update returns at once.
 */
#include "platform/music/BossMusicSession.h"

#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "platform/music/SessionSupport.h"

#include <algorithm>

namespace GAME {

GAME_DEFINE_CLASS(BossMusicSession, Object)

BossMusicSession::~BossMusicSession()
{
    ReleaseSounds();
}

void BossMusicSession::ReleaseSounds()
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    for (SoundDescriptor& sound : sounds_) {
        sounds->StopPlaying(sound);
        sounds->Unload(sound);
    }
}

void BossMusicSession::Load(const LoadTable& table)
{
    ReleaseSounds();
    // Cleared so that a piece from an earlier load is not kept when the new record leaves it out
    // or it fails to load.
    sounds_.fill(SoundDescriptor());
    static constexpr const char* kNames[] = {"IntroMusic", "LoopMusic", "BossDeathMusic", "PlayerDeathMusic"};
    static constexpr const char* kVolumes[] = {"IntroVolume", "LoopingVolume", "BossDeathVolume", "PlayerDeathVolume"};
    SoundManager* sounds = SessionSounds();
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        SoundDescriptor& sound = sounds_[i];
        const char* name = table.GetValue(kNames[i], "");
        if (sounds != nullptr && *name != '\0' && sounds->Load(name, sound))
            sound.PreLoad(RESOURCE_PRIORITY_LOW);
        // Volume and volume set are written even for a piece that did not load.
        sound.volume = table.GetFloat(kVolumes[i], 1.0f);
        sound.volumeSet = SoundManager::VOLUME_MUSIC;
    }
    endCrossFadeMs_ = table.GetInt("EndXFadeMS", 0);
    // The floor of 1000 ms keeps the division in UpdateFade away from zero.
    leaveFadeMs_ = std::max(table.GetInt("LeaveFadeMS", 0), kMinimumLeaveFadeMs);
}

bool BossMusicSession::IsPlaying(Piece piece) const
{
    const SoundManager* sounds = SessionSounds();
    return sounds != nullptr && sounds_[piece].id != -1 && sounds->IsPlaying(sounds_[piece]);
}

void BossMusicSession::PlayPiece(Piece piece)
{
    if (SoundManager* sounds = SessionSounds())
        sounds->Play2D(sounds_[piece], true);
}

void BossMusicSession::Start()
{
    state_ = STATE_INTRO;
    fadeLevel_ = fadeTarget_ = leaveFadeMs_;
    PlayPiece(INTRO);
}

void BossMusicSession::Restart()
{
    fadeTarget_ = leaveFadeMs_;
}

void BossMusicSession::Leave()
{
    fadeTarget_ = 0;
}

bool BossMusicSession::UpdateFade(int ms)
{
    const int before = fadeLevel_;
    // Example: with leaveFadeMs_ 2000, Leave sets the target to 0, and each Update(200) lowers the
    // level by 200, so the pieces go to 0.9, 0.8 and so on. At the tenth step the level is 0 and
    // the session is deleted.
    if (fadeLevel_ > fadeTarget_)
        fadeLevel_ = std::max(fadeLevel_ - ms, fadeTarget_);
    else if (fadeLevel_ < fadeTarget_)
        fadeLevel_ = std::min(fadeLevel_ + ms, fadeTarget_);
    fadeLevel_ = std::clamp(fadeLevel_, 0, leaveFadeMs_);
    if (fadeLevel_ != before) {
        if (SoundManager* sounds = SessionSounds()) {
            const float level = static_cast<float>(fadeLevel_) / static_cast<float>(leaveFadeMs_);
            for (SoundDescriptor& sound : sounds_)
                sounds->UpdateVolume(sound, level);
        }
    }
    if (fadeLevel_ > 0)
        return true;
    // The object may be gone after this call, so the false return makes Update leave without
    // touching any member.
    Jukebox::Get()->DeleteBossMusic();
    return false;
}

void BossMusicSession::End(Piece ending, State state)
{
    PlayPiece(ending);
    state_ = state;
    if (SoundManager* sounds = SessionSounds())
        sounds->FadeSound(sounds_[LOOP].id, endCrossFadeMs_, 0, false);
}

void BossMusicSession::Update(int ms)
{
    // Only the intro and loop are subject to the leave fade; once an ending plays, Leave no longer
    // ends the session.
    if ((state_ == STATE_INTRO || state_ == STATE_LOOPING) && !UpdateFade(ms))
        return;
    switch (state_) {
    case STATE_INTRO:
        if (!IsPlaying(INTRO)) {
            // Marked as looping only here, so the loop repeats on its own once the intro is over.
            sounds_[LOOP].loops = true;
            PlayPiece(LOOP);
            state_ = STATE_LOOPING;
        }
        break;
    case STATE_LOOPING: {
        const Jukebox& jukebox = *Jukebox::Get();
        // The boss's death is checked first, so when both are dead in the same step the boss
        // ending plays.
        if (jukebox.IsTrackedBossDead())
            End(BOSS_DEATH, STATE_BOSS_DIED);
        else if (jukebox.IsTrackedPlayerDead())
            End(PLAYER_DEATH, STATE_PLAYER_DIED);
        else if (!IsPlaying(LOOP))
            PlayPiece(LOOP);
        break;
    }
    case STATE_BOSS_DIED:
    case STATE_PLAYER_DIED:
        // The session ends when its ending piece has stopped playing.
        if (!IsPlaying(state_ == STATE_BOSS_DIED ? BOSS_DEATH : PLAYER_DEATH))
            Jukebox::Get()->DeleteBossMusic();
        break;
    }
}

} // namespace GAME
