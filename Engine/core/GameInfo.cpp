/*
 * Stores the game name in a fixed 40-byte buffer, cut to 39 characters, and keeps the mod, level
 * and player names as 8-bit strings. The UTF-16 overloads convert through the localization manager
 * in each direction. GetMinLevel and GetMaxLevel derive the accepted level bracket from the player
 * level and range.
 */
#include "core/GameInfo.h"

#include "data/localization/LocalizationManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace GAME {

namespace {

// Wide text of a name is never longer than this.
constexpr std::size_t kMaxWideNameLength = 79;

} // namespace

GameInfo::GameInfo()
{
    // Goes through the truncating setter, so the buffer is filled and terminated from construction
    // on.
    SetGameName(std::string("Kerravelon Server"));
}

void GameInfo::SetGameName(const std::string& name)
{
    // The buffer has one byte more than the limit, so the terminator always fits; a 50-character
    // name keeps its first 39.
    const std::size_t length = std::min(name.size(), kMaxGameNameLength);
    std::memcpy(gameName_, name.data(), length);
    gameName_[length] = '\0';
}

void GameInfo::SetGameName(const std::u16string& name)
{
    SetGameName(LocalizationManager::ToChar(name).substr(0, kMaxGameNameLength));
}

void GameInfo::GetGameName(std::u16string& name) const
{
    name = LocalizationManager::ToWChar(std::string(gameName_).substr(0, kMaxWideNameLength));
}

void GameInfo::SetModName(const std::u16string& name)
{
    modName_ = LocalizationManager::ToChar(name);
}

void GameInfo::GetModName(std::u16string& name) const
{
    name = LocalizationManager::ToWChar(modName_);
}

void GameInfo::SetLevelName(const std::u16string& name)
{
    levelName_ = LocalizationManager::ToChar(name);
}

void GameInfo::GetLevelName(std::u16string& name) const
{
    name = LocalizationManager::ToWChar(levelName_);
}

void GameInfo::SetPlayerName(const std::u16string& name)
{
    playerName_ = LocalizationManager::ToChar(name);
}

void GameInfo::GetPlayerName(std::u16string& name) const
{
    name = LocalizationManager::ToWChar(playerName_);
}

void GameInfo::RemovePlayer(const std::u16string& name)
{
    const auto found = std::find(players_.begin(), players_.end(), name);
    if (found != players_.end())
        players_.erase(found);
}

unsigned int GameInfo::GetMinLevel() const
{
    // Signed and wide: a range above the level must not wrap to a huge minimum.
    const std::int64_t difference = std::int64_t(playerLevel_) - std::int64_t(levelRange_);
    // Level 3 with range 5 gives -2, so 1; level 10 with range 5 gives 5.
    return difference < 2 ? 1u : static_cast<unsigned int>(difference);
}

unsigned int GameInfo::GetMaxLevel() const
{
    const std::uint64_t sum = std::uint64_t(playerLevel_) + levelRange_;
    // The 64-bit sum cannot wrap: level 63 with range 5 gives 68, clamped to 65.
    return static_cast<unsigned int>(std::min<std::uint64_t>(sum, kMaxLevel));
}

} // namespace GAME
