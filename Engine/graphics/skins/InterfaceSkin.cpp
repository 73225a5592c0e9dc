/*
 * Builds a skin by reading its description file through the engine's file system and loading a
 * texture for each area. The areas live in a name-keyed map of shared pointers whose deleters
 * unload the texture, so copies share areas and the last holder frees each one.
 */
#include "graphics/skins/InterfaceSkin.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/skins/InterfaceSkinReader.h"

#include <string_view>
#include <vector>

namespace GAME {

InterfaceSkin::InterfaceSkin(const char* path)
{
    areas_.reserve(100);
    loaded_ = LoadUIS(path);
}

InterfaceSkin& InterfaceSkin::operator=(const InterfaceSkin& other)
{
    if (this == &other)
        return *this;
    areas_.clear();
    areas_ = other.areas_;
    loaded_ = other.loaded_;
    return *this;
}

// The pointer stays valid while this skin keeps the area; a null name and an unknown name both
// give null.
const InterfaceSkin::Area* InterfaceSkin::GetArea(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const auto found = areas_.find(name);
    return found != areas_.end() ? found->second.get() : nullptr;
}

bool InterfaceSkin::LoadUIS(const char* path)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr && path != nullptr ? files->OpenFile(path, FILE_MODE_READ) : nullptr;
    if (file == nullptr)
        return false;
    const unsigned int length = file->GetLength();
    const void* bytes = length > 0 ? file->Lock(0, length) : nullptr;
    std::vector<InterfaceSkinReader::AreaText> texts;
    std::string error;
    const bool read = InterfaceSkinReader::Read(
        bytes != nullptr ? std::string_view(static_cast<const char*>(bytes), length) : std::string_view(), texts, error);
    // The file is unlocked and closed before any texture loads, and the areas read before a
    // failure are still created below.
    if (bytes != nullptr)
        file->Unlock();
    files->CloseFile(file);
    if (!read)
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Interface skin '%s': %s", path, error.c_str());

    GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    for (const InterfaceSkinReader::AreaText& text : texts) {
        // The area hands its texture back when the last skin sharing it lets go.
        auto* area = new Area{graphics != nullptr ? graphics->LoadTexture(text.bitmap) : nullptr, text.region};
        // Assigning under an existing name releases the earlier area, whose texture is unloaded
        // once no other skin shares it; the deleter keeps the graphics engine taken at load time.
        areas_[text.name] = std::shared_ptr<const Area>(area, [graphics](const Area* gone) {
            if (graphics != nullptr)
                graphics->UnloadTexture(gone->bitmap);
            delete gone;
        });
    }
    return read;
}

} // namespace GAME
