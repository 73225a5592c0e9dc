/*
 * Plays a location's ambient sound: one looping bed and three sets of one-shot sounds, with day or
 * night variants of each record key. Load reads the table, loads two copies of the loop and each
 * set's sounds, and draws each set's first wait. Update gathers elapsed time into steps of at
 * least kStepMs. Each step goes to LoopStep, which cross-fades between the two loop copies, and to
 * OneShotStep for each set, which plays a random member near the listener once the set's countdown
 * has run out. All playback goes through the session's SoundManager, and the work is skipped when
 * there is none.
 */
#include "platform/music/AmbientSession.h"

#include "core/math/Vec3.h"
#include "core/system/Log.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "platform/music/SessionSupport.h"

#include <cctype>
#include <cmath>
#include <string>

namespace GAME {

GAME_DEFINE_CLASS(AmbientSession, Object)

namespace {

// Record key stems and slot counts for each set, indexed by Set, so their order must match that
// enumeration's.
struct SetKeys {
    const char* name;      // "frequent": "frequentSound1", "frequentVolume", "frequentMinTime"
    const char* capitalised; // "Frequent": "force2dFrequent1", and the log line
    int slots;
};

constexpr SetKeys kSetKeys[] = {{"frequent", "Frequent", 10}, {"moderate", "Moderate", 5}, {"unique", "Unique", 5}};

// The record key of a day key: itself by day, "night" and the key with a capital by night.
std::string Key(bool night, const std::string& dayKey)
{
    if (!night)
        return dayKey;
    std::string key = "night" + dayKey;
    // Index 5 is the first letter after "night", so "ambientLoop" becomes "nightAmbientLoop".
    key[5] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[5])));
    return key;
}

} // namespace

AmbientSession::~AmbientSession()
{
    ReleaseSounds();
}

void AmbientSession::ReleaseSounds()
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    const auto release = [&](SoundDescriptor& sound) {
        sounds->StopPlaying(sound);
        sounds->Unload(sound);
    };
    release(loopA_);
    release(loopB_);
    for (OneShotSet& set : sets_) {
        for (OneShot& oneShot : set.sounds)
            release(oneShot.sound);
    }
}

void AmbientSession::Load(const LoadTable& table)
{
    ReleaseSounds();
    // Reset after the release, so no loop copy from a previous load is left when the new table
    // names no loop.
    loopA_ = loopB_ = SoundDescriptor();
    // Night keys are used only when the table enables them and the jukebox reports night;
    // otherwise the day keys apply.
    const bool night = table.GetBool("enableNightSounds", false) && !Jukebox::Get()->IsDay();

    loopName_ = table.GetValue(Key(night, "ambientLoop"), "");
    loopVolume_ = table.GetFloat(Key(night, "ambientLoopVolume"), 0.0f);
    SoundManager* sounds = SessionSounds();
    if (sounds != nullptr && !loopName_.empty()) {
        // Two copies of the same loop are loaded so one can fade in while the other fades out.
        // Only the first is preloaded.
        if (sounds->Load(loopName_.c_str(), loopA_))
            loopA_.PreLoad(RESOURCE_PRIORITY_LOW);
        sounds->Load(loopName_.c_str(), loopB_);
    }
    ReadSet(table, FREQUENT, night ? "night" : "", true);
    ReadSet(table, MODERATE, night ? "night" : "", true);
    // Unique sounds are not preloaded.
    ReadSet(table, UNIQUE, night ? "night" : "", false);
    for (OneShotSet& set : sets_)
        set.countdownMs = DrawWaitMs(set.minTime, set.maxTime);
}

void AmbientSession::ReadSet(const LoadTable& table, Set which, const std::string& prefix, bool preload)
{
    const bool night = !prefix.empty();
    const SetKeys& keys = kSetKeys[which];
    OneShotSet& set = sets_[which];
    // The set is rebuilt from scratch, so a slot missing from the new table keeps no sound from
    // the old one.
    set = OneShotSet();
    set.volume = table.GetFloat(Key(night, std::string(keys.name) + "Volume"), 0.0f);
    set.minTime = table.GetInt(Key(night, std::string(keys.name) + "MinTime"), 0);
    set.maxTime = table.GetInt(Key(night, std::string(keys.name) + "MaxTime"), 0);
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    for (int i = 1; i <= keys.slots; ++i) {
        const std::string name = table.GetValue(Key(night, keys.name + std::string("Sound") + std::to_string(i)), "");
        OneShot oneShot;
        // Empty slots and sounds that fail to load are skipped without leaving gaps, so set.sounds
        // may hold fewer entries than keys.slots.
        if (name.empty() || !sounds->Load(name.c_str(), oneShot.sound))
            continue;
        if (preload)
            oneShot.sound.PreLoad(RESOURCE_PRIORITY_LOW);
        oneShot.force2D = table.GetBool(Key(night, "force2d" + std::string(keys.capitalised) + std::to_string(i)), false);
        set.sounds.push_back(oneShot);
    }
}

bool AmbientSession::IsPlaying(const SoundDescriptor& sound) const
{
    const SoundManager* sounds = SessionSounds();
    return sounds != nullptr && sound.id != -1 && sounds->IsPlaying(sound);
}

void AmbientSession::Update(int ms)
{
    accumulatedMs_ += ms;
    // Short updates accumulate, and the whole sum becomes the step rather than kStepMs, so no time
    // is lost.
    if (accumulatedMs_ < kStepMs)
        return;
    const int step = accumulatedMs_;
    accumulatedMs_ = 0;
    LoopStep(step);
    OneShotStep(UNIQUE, step);
    OneShotStep(MODERATE, step);
    OneShotStep(FREQUENT, step);
}

void AmbientSession::LoopStep(int ms)
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr || loopA_.id == -1)
        return;
    const float volume = loopVolume_ * volumeScale_;
    loopElapsedMs_ += ms;
    // The first play starts copy A and zeroes both timers. firstPlay_ keeps a stopped A from being
    // started this way again.
    if (!IsPlaying(loopA_) && firstPlay_) {
        loopA_.volume = volume;
        sounds->Play2D(loopA_, true);
        loopElapsedMs_ = loopCrossFadeMs_ = 0;
        firstPlay_ = false;
        return;
    }
    // A plays alone for kLoopSoloMs; after that, B starts at zero volume and the cross-fade runs.
    if (loopElapsedMs_ <= kLoopSoloMs && loopCrossFadeMs_ == 0) {
        sounds->UpdateVolume(loopA_, volume);
        return;
    }
    if (!IsPlaying(loopB_)) {
        loopB_.volume = 0.0f;
        sounds->Play2D(loopB_, true);
        // Starting at 1 rather than 0 marks the cross-fade as running, so the solo check above no
        // longer holds.
        loopCrossFadeMs_ = 1;
        loopElapsedMs_ = 0;
    }
    if (loopCrossFadeMs_ > kLoopCrossFadeMs) {
        // The second copy has taken over: it becomes the first, and a fresh second copy waits.
        sounds->StopPlaying(loopA_);
        sounds->Unload(loopA_);
        loopA_ = loopB_;
        sounds->UpdateVolume(loopA_, volume);
        loopB_ = SoundDescriptor();
        sounds->Load(loopName_.c_str(), loopB_);
        loopCrossFadeMs_ = loopElapsedMs_ = 0;
        return;
    }
    // The fade is linear: halfway through, t is 0.5 and each copy plays at half the volume.
    const float t = static_cast<float>(loopCrossFadeMs_) / static_cast<float>(kLoopCrossFadeMs);
    sounds->UpdateVolume(loopA_, (1.0f - t) * volume);
    sounds->UpdateVolume(loopB_, t * volume);
    loopCrossFadeMs_ += ms;
}

void AmbientSession::OneShotStep(Set which, int ms)
{
    OneShotSet& set = sets_[which];
    if (set.sounds.empty())
        return;
    // While the set's sound plays, its next wait is drawn only once, so the countdown runs only
    // after the sound has ended.
    if (IsPlaying(set.current)) {
        if (set.countdownMs == 0)
            set.countdownMs = DrawWaitMs(set.minTime, set.maxTime);
        return;
    }
    // The countdown may go below zero; any value at or below 0 lets this step play.
    if (set.countdownMs > 0) {
        set.countdownMs -= ms;
        return;
    }
    const OneShot& chosen = set.sounds[Random() % static_cast<int>(set.sounds.size())];
    set.current = chosen.sound;
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    const WorldVec3 ears = sounds->GetEarsPosition();
    // Places the sound one unit from the ears in the x-z plane, at the listener's y, in a random
    // whole-degree direction.
    const float angle = static_cast<float>(Random() % 360) * kRadiansPerDegree;
    const Vec3 at = ears.GetRegionPosition();
    set.current.position = WorldVec3(ears.GetRegion(), Vec3(at.x + std::cos(angle), at.y, at.z + std::sin(angle)));
    // One of four rates from kRates, picked at random.
    set.current.playbackRate = kRates[Random() % 4];
    set.current.volume = set.volume;
    if (log_)
        LogMessage(LOG_ERROR, "%s: %s         Volume: %f", kSetKeys[which].capitalised, set.current.GetFileName(),
                   set.volume);
    const bool played = chosen.force2D ? sounds->Play2D(set.current, false) : sounds->Play3D(set.current, false);
    // A countdown of 0 makes the playing branch above draw the next wait. A failed play leaves the
    // countdown as it was, so the next step tries again.
    if (played)
        set.countdownMs = 0;
}

void AmbientSession::SetVolumeScale(float scale)
{
    volumeScale_ = scale;
    if (SoundManager* sounds = SessionSounds()) {
        for (OneShotSet& set : sets_) {
            if (scale <= set.volume)
                sounds->UpdateVolume(set.current, scale);
        }
    }
    // Applies the new scale to the loop without advancing time.
    LoopStep(0);
}

void AmbientSession::Stop(int ms)
{
    SoundManager* sounds = SessionSounds();
    if (sounds == nullptr)
        return;
    for (SoundDescriptor* sound : {&sets_[FREQUENT].current, &sets_[MODERATE].current, &sets_[UNIQUE].current,
                                   &loopA_, &loopB_}) {
        // A time of zero stops each sound at once; otherwise each is handed to FadeSound with ms
        // and a target of 0.
        if (ms == 0)
            sounds->StopPlaying(*sound);
        else
            sounds->FadeSound(sound->id, ms, 0, false);
    }
}

void AmbientSession::SetLoopVolume(float volume)
{
    loopVolume_ = volume;
    // Only copy A takes the new volume now; the next LoopStep applies volumeScale_ as well.
    if (SoundManager* sounds = SessionSounds())
        sounds->UpdateVolume(loopA_, volume);
}

void AmbientSession::SetSetVolume(Set which, float volume)
{
    sets_[which].volume = volume;
    if (SoundManager* sounds = SessionSounds())
        sounds->UpdateVolume(sets_[which].current, volume);
}

void AmbientSession::AddStatisticText() const
{
    if (gEngine == nullptr)
        return;
    Engine& engine = *gEngine;
    engine.AddStatisticText("     Loop: %s", loopA_.GetFileName());
    for (const Set which : {UNIQUE, MODERATE, FREQUENT}) {
        const OneShotSet& set = sets_[which];
        if (IsPlaying(set.current))
            engine.AddStatisticText("     %s: %s", kSetKeys[which].capitalised, set.current.GetFileName());
        else
            engine.AddStatisticText("     %s: Countdown %d", kSetKeys[which].capitalised, set.countdownMs / 1000 + 1);
    }
}

} // namespace GAME
