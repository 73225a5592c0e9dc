#include "world/OverlayActivityManager.h"

namespace GAME {

void OverlayActivityManager::Update(int) {}

void OverlayActivityManager::Clear() {}

} // namespace GAME
