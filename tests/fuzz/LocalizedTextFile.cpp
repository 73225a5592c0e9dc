// Arbitrary bytes as a mod's string file (UTF-16 after FF FE, else 8-bit text): loading reads
// nothing past the file, every line lands in the table or in the log, and the tags it defines
// localize with a fixed set of arguments into bounded text.
#include "data/files/FileSystem.h"
#include "data/localization/LocalizationManager.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Setting {
    Setting()
    {
        std::filesystem::create_directories(folder.File("data/Text"));
        if (!files.AddSource(folder.File("data"), false, false, false))
            std::abort();
        engine.SetFileSystem(&files);
    }
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::TempFolder folder;
    GAME::FileSystem files;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Destroyed at exit, which takes the temporary folder with it.
    static Setting setting;
    setting.folder.Write("data/Text/modStrings.txt", std::string(reinterpret_cast<const char*>(data), size));

    GAME::LocalizationManager* manager = GAME::LocalizationManager::Instance();
    manager->LoadModStrings();
    // Tags that short files are likely to define, with one argument of every kind.
    for (const char* tag : {"a", "b", "t", "", "\xFF\xFE"}) {
        const std::u16string text = manager->GetText(tag);
        const std::u16string result = manager->Localize(tag, "a", "b", 1.5, -7, u"text", "t");
        if (result.size() > text.size() + 32 * (2 * text.size() + 64))
            std::abort();
    }
    GAME::LocalizationManager::Destroy();
    setting.engine.ClearMessages();
    return 0;
}
