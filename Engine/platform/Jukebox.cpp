#include "platform/Jukebox.h"

namespace GAME {

void Jukebox::Update() {}

void Jukebox::Clean() {}

} // namespace GAME
