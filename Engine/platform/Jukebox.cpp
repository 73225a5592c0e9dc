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

} // namespace GAME
