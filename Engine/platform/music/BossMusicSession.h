#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "platform/SoundDescriptor.h"

#include <array>

namespace GAME {

// The music of a boss fight: an intro, then a loop until the tracked boss or the tracked player
// dies, then that one's ending while the loop fades out. Leaving the fight fades everything out;
// coming back fades it in again. When the music has faded out or the ending is over the session
// asks the jukebox to delete it.
//
// Made by the jukebox from a record of class "BossMusicSession". Not copyable: it owns the
// resource references of its sounds. Main thread only.
class GAME_API BossMusicSession : public Object {
    GAME_DECLARE_CLASS(BossMusicSession)
public:
    enum State : int { STATE_INTRO = 0, STATE_LOOPING = 1, STATE_BOSS_DIED = 2, STATE_PLAYER_DIED = 3 };
    static constexpr int kMinimumLeaveFadeMs = 1000;

    BossMusicSession() = default;
    // Stops every sound and lets go of its resource.
    ~BossMusicSession() override;
    BossMusicSession(const BossMusicSession&) = delete;
    BossMusicSession& operator=(const BossMusicSession&) = delete;

    // Reads the four pieces ("IntroMusic", "LoopMusic", "BossDeathMusic", "PlayerDeathMusic")
    // with their volumes, "EndXFadeMS" and "LeaveFadeMS" (at least 1 s), and loads the pieces.
    void Load(const LoadTable& table) override;

    // Plays the intro at full level.
    void Start();
    // Fades back in after a leave.
    void Restart();
    // Fades out; at silence the session is deleted.
    void Leave();
    // After a call that deleted the session (through the jukebox) the caller must not touch it.
    void Update(int ms);

    State GetState() const { return state_; }
    int GetFadeLevel() const { return fadeLevel_; }
    int GetLeaveFadeMs() const { return leaveFadeMs_; }
    int GetEndCrossFadeMs() const { return endCrossFadeMs_; }
    enum Piece : int { INTRO = 0, LOOP = 1, BOSS_DEATH = 2, PLAYER_DEATH = 3 };
    const SoundDescriptor& GetSound(Piece piece) const { return sounds_[piece]; }

private:
    bool IsPlaying(Piece piece) const;
    void PlayPiece(Piece piece);
    // The fade's step; false when the session has been deleted.
    bool UpdateFade(int ms);
    // The loop gives way to an ending.
    void End(Piece ending, State state);
    void ReleaseSounds();

    State state_ = STATE_INTRO;
    int fadeLevel_ = 0;
    int fadeTarget_ = 0;
    std::array<SoundDescriptor, 4> sounds_;
    int endCrossFadeMs_ = 0;
    int leaveFadeMs_ = kMinimumLeaveFadeMs;
};

} // namespace GAME
