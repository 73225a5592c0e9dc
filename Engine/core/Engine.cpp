#include "core/Engine.h"

namespace GAME {

Engine* gEngine = nullptr;
unsigned int gLogEngine = 0;
unsigned int gLogGraphics = 0;

Engine::Engine() = default;

Engine::~Engine() = default;

void Engine::Log(LogPriority, unsigned int, const char*, ...) {}

void Engine::Log(LogPriority, const char*, ...) {}

unsigned int Engine::CreateLogCategory(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    CriticalSectionLock lock(logCategoryLock_);
    for (size_t i = 0; i < logCategories_.size(); ++i) {
        if (logCategories_[i] == text)
            return static_cast<unsigned int>(i + 1);
    }
    logCategories_.push_back(text);
    return static_cast<unsigned int>(logCategories_.size());
}

void Engine::RemoveLogCategory(unsigned int& id)
{
    id = 0;
}

void Engine::ResetGameTimer()
{
    updateTimer_.Update();
    updateTimer_.Update();
}

} // namespace GAME
