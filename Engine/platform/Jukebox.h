#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

#include <string>
#include <vector>

namespace GAME {

// Music, event music, ambience and boss music sessions. The engine updates it every frame while
// game time runs and cleans it when the world unloads. Main thread only.
// Until music exists it plays nothing: it counts its updates and cleans and keeps the playlists
// and event music it is asked for, for tests of the engine's frame and of the ambiance manager.
class GAME_API Jukebox : public Singleton<Jukebox> {
public:
    // One request the jukebox was given, oldest first.
    struct Request {
        enum Kind {
            MUSIC_PLAYLIST,
            AMBIENT_PLAYLIST,
            EVENT_MUSIC,
        };
        Kind kind = MUSIC_PLAYLIST;
        std::string record;
        bool flag = false;

        bool operator==(const Request& other) const = default;
    };

    void Update();
    // Stops and forgets every session (the world is going away).
    void Clean();

    // Whether music plays: what SetPlayingMusic last said (false at first), as nothing plays yet.
    bool IsPlayingMusic() const { return playingMusic_; }
    void LoadMusicPlaylist(const std::string& record);
    void LoadAmbientPlaylist(const std::string& record, bool flag);
    void PlayEventMusic(const std::string& record, bool flag);

    unsigned int GetNumUpdates() const { return updates_; }
    unsigned int GetNumCleans() const { return cleans_; }
    void SetPlayingMusic(bool playing) { playingMusic_ = playing; }
    const std::vector<Request>& GetRequests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }

private:
    friend class Singleton<Jukebox>;
    Jukebox() = default;

    unsigned int updates_ = 0;
    unsigned int cleans_ = 0;
    bool playingMusic_ = false;
    std::vector<Request> requests_;
};

} // namespace GAME
