/*
 * Converts text to and from indexes in the engine's database archive string table. File names are
 * folded first, so that differently written paths find the same entry.
 */
#include "net/encoding/NetworkStringIndex.h"

#include "core/Engine.h"
#include "data/database/DatabaseArchive.h"

namespace GAME {

namespace {

const DatabaseArchive* Archive()
{
    return gEngine != nullptr ? gEngine->GetDatabaseArchive() : nullptr;
}

} // namespace

std::uint32_t DatabaseStringToNetworkIndex(const std::string& text)
{
    const DatabaseArchive* archive = Archive();
    return archive != nullptr ? archive->FindString(text) : kNoNetworkIndex;
}

std::string FoldNetworkFileName(const std::string& name)
{
    std::string folded = name;
    // ASCII only: "Data/Maps/A.MAP" becomes "data\maps\a.map", and bytes other than A-Z and '/'
    // are kept.
    for (char& c : folded) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::uint32_t StringToNetworkIndex(const std::string& name)
{
    return DatabaseStringToNetworkIndex(FoldNetworkFileName(name));
}

std::string NetworkIndexToString(std::uint32_t index)
{
    const DatabaseArchive* archive = Archive();
    const char* text = archive != nullptr ? archive->GetString(index) : nullptr;
    // A missing archive and an unknown index both give empty text.
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace GAME
