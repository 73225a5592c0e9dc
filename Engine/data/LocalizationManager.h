#pragma once

#include "core/CriticalSection.h"
#include "core/EngineApi.h"

#include <map>
#include <string>

namespace GAME {

// The text shown to the player, addressed by tag, for the current language. A process-wide
// singleton; every member holds the manager's lock, so any thread may use it.
class GAME_API LocalizationManager {
public:
    static LocalizationManager* Instance();
    static void Destroy();

    // The text of a tag: the mod's strings first, then the language's; an unknown tag gives the
    // tag itself, after "Tag not found: " while tag errors are shown.
    std::u16string GetText(const char* tag);
    void ShowTagErrors(bool show);

    // Conversions between 16-bit text and 8-bit text in the system's code page (Windows-1252).
    static std::string ToChar(const std::u16string& text);
    static std::u16string ToWChar(const std::string& text);

private:
    LocalizationManager() = default;

    static CriticalSection& Lock();

    std::map<std::string, std::u16string> tags_;
    std::map<std::string, std::u16string> modTags_;
    bool showTagErrors_ = true;
};

} // namespace GAME
