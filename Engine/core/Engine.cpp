#include "core/Engine.h"

#include "data/DatabaseArchive.h"
#include "data/FileSystem.h"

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

// ---- File system and record database ------------------------------------------------------

void Engine::LoadMainDatabase()
{
    databaseArchive_ = std::make_unique<DatabaseArchive>();
    LoadDatabase("database.arz");
}

bool Engine::LoadDatabase(const char* name)
{
    if (name == nullptr)
        return false;
    File* file = fileSystem_ != nullptr ? fileSystem_->OpenFile(name, FILE_MODE_READ) : nullptr;
    if (file == nullptr) {
        Log(LOG_WARNING, "%s", FormatString("Unable to open database archive: %s", name).substr(0, 255).c_str());
        return false;
    }
    if (!databaseArchive_)
        databaseArchive_ = std::make_unique<DatabaseArchive>();
    const std::uint32_t length = file->GetLength();
    const void* data = length > 0 ? file->Lock() : nullptr;
    const bool loaded = data != nullptr && databaseArchive_->LoadFromMemory(data, length, false);
    if (data != nullptr)
        file->Unlock();
    fileSystem_->CloseFile(file);
    if (!loaded) {
        Log(LOG_ERROR, "Unable to load database archive: %s", name);
        return false;
    }
    Log(LOG_INFO, "Loaded database archive: %s", name);
    return true;
}

unsigned int Engine::GetDatabaseArchiveChecksum() const
{
    return databaseArchive_ ? databaseArchive_->GetChecksum() : 0;
}

// ---- end of file system and record database -----------------------------------------------

} // namespace GAME
