#include "platform/Jukebox.h"

namespace GAME {

void Jukebox::Update()
{
    ++updates_;
}

void Jukebox::Clean()
{
    ++cleans_;
}

void Jukebox::LoadMusicPlaylist(const std::string& record)
{
    requests_.push_back({Request::MUSIC_PLAYLIST, record, false});
}

void Jukebox::LoadAmbientPlaylist(const std::string& record, bool flag)
{
    requests_.push_back({Request::AMBIENT_PLAYLIST, record, flag});
}

void Jukebox::PlayEventMusic(const std::string& record, bool flag)
{
    requests_.push_back({Request::EVENT_MUSIC, record, flag});
}

} // namespace GAME
