#include "world/AmbianceManager.h"

namespace GAME {

void AmbianceManager::Update(int) {}

void AmbianceManager::Reset() {}

} // namespace GAME
