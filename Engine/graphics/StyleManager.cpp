#include "graphics/StyleManager.h"

namespace GAME {

FontStyle* StyleManager::GetStyle(const std::string&)
{
    return nullptr;
}

} // namespace GAME
