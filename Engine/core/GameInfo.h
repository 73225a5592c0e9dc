#pragma once

#include "core/EngineApi.h"

#include <string>
#include <vector>

namespace GAME {

// The game this machine runs or joins: the names of the game, mod, level and local player, the
// player list, the limits and settings a server advertises and a client shows. Wide text is
// UTF-16; 8-bit names are in the system's code page and convert through the localization
// manager. The password is a secret: nothing here logs or formats it, and what is advertised to
// others is HasPassword, never the text.
// One thread at a time (the engine holds one record, used from the main thread).
class GAME_API GameInfo {
public:
    static constexpr std::size_t kMaxGameNameLength = 39;
    static constexpr unsigned int kMaxLevel = 65;

    GameInfo();
    virtual ~GameInfo() = default;

    // At most the first 39 characters are kept.
    void SetGameName(const std::string& name);
    void SetGameName(const std::u16string& name);
    const char* GetGameName() const { return gameName_; }
    void GetGameName(std::u16string& name) const;

    void SetModName(const std::string& name) { modName_ = name; }
    void SetModName(const std::u16string& name);
    const std::string& GetModName() const { return modName_; }
    void GetModName(std::u16string& name) const;
    void SetLevelName(const std::string& name) { levelName_ = name; }
    void SetLevelName(const std::u16string& name);
    const std::string& GetLevelName() const { return levelName_; }
    void GetLevelName(std::u16string& name) const;
    void SetPlayerName(const std::string& name) { playerName_ = name; }
    void SetPlayerName(const std::u16string& name);
    const std::string& GetPlayerName() const { return playerName_; }
    void GetPlayerName(std::u16string& name) const;

    void AddPlayer(const std::u16string& name) { players_.push_back(name); }
    // Removes the first entry equal to the name; the others keep their order.
    void RemovePlayer(const std::u16string& name);
    void ClearPlayerList() { players_.clear(); }
    std::vector<std::u16string>& GetPlayers() { return players_; }
    const std::vector<std::u16string>& GetPlayers() const { return players_; }

    void SetGender(bool gender) { gender_ = gender; }
    bool GetGender() const { return gender_; }
    void SetTunicColorIndex(int index) { tunicColorIndex_ = index; }
    int GetTunicColorIndex() const { return tunicColorIndex_; }
    void SetNumOfPlayers(unsigned int count) { numPlayers_ = count; }
    unsigned int GetNumOfPlayers() const { return numPlayers_; }
    void SetMaxPlayers(unsigned int count) { maxPlayers_ = count; }
    unsigned int GetMaxPlayers() const { return maxPlayers_; }
    void SetIsMultiPlayer(bool multiPlayer) { singlePlayer_ = !multiPlayer; }
    bool GetIsSinglePlayer() const { return singlePlayer_; }
    bool GetIsMultiPlayer() const { return !singlePlayer_; }
    void SetIsServer(bool server) { server_ = server; }
    bool GetIsServer() const { return server_; }
    void SetPlayerLevel(unsigned int level) { playerLevel_ = level; }
    unsigned int GetPlayerLevel() const { return playerLevel_; }
    void SetLevelRange(unsigned int range) { levelRange_ = range; }
    unsigned int GetLevelRange() const { return levelRange_; }
    void SetDifficulty(unsigned int difficulty) { difficulty_ = difficulty; }
    unsigned int GetDifficulty() const { return difficulty_; }
    void SetPassword(const std::u16string& password) { password_ = password; }
    // For joining only; never log, show or advertise it.
    const std::u16string& GetPassword() const { return password_; }
    // What server lists and query replies may tell about the password.
    bool HasPassword() const { return !password_.empty(); }
    void SetPvP(bool pvp) { pvp_ = pvp; }
    bool GetPvP() const { return pvp_; }
    void SetGameStartTime(unsigned int time) { gameStartTime_ = time; }
    unsigned int GetGameStartTime() const { return gameStartTime_; }
    void SetElapsedGameTime(unsigned int time) { elapsedGameTime_ = time; }
    unsigned int GetElapsedGameTime() const { return elapsedGameTime_; }

    // The level bracket a server accepts: player level minus range (1 when that is below 2)
    // up to player level plus range (at most 65).
    unsigned int GetMinLevel() const;
    unsigned int GetMaxLevel() const;

private:
    char gameName_[kMaxGameNameLength + 1];
    std::string levelName_;
    std::string modName_;
    std::string playerName_;
    std::vector<std::u16string> players_;
    bool gender_ = false;
    int tunicColorIndex_ = 0;
    unsigned int numPlayers_ = 0;
    unsigned int maxPlayers_ = 2;
    bool singlePlayer_ = true;
    bool server_ = false;
    unsigned int playerLevel_ = 1;
    unsigned int levelRange_ = 5;
    unsigned int difficulty_ = 0;
    std::u16string password_;
    bool pvp_ = false;
    unsigned int gameStartTime_ = 0;
    unsigned int elapsedGameTime_ = 0;
};

} // namespace GAME
