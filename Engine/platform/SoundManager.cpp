#include "platform/SoundManager.h"

namespace GAME {

SoundManager::SoundManager(ResourceLoader* loader) : loader_(loader) {}

SoundManager::~SoundManager() = default;

bool SoundManager::Initialize(int)
{
    initialized_ = true;
    return true;
}

void SoundManager::Update() {}

void SoundManager::UnloadUnreferencedResources() {}

void SoundManager::SetEarsPosition(const WorldVec3&) {}

void SoundManager::WriteResourceLog(FILE* file)
{
    if (file != nullptr)
        std::fputs("Sounds\n------\n", file);
}

} // namespace GAME
