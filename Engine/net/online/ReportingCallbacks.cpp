/*
 * Answers the reporting service's questions about the hosted game. Each key callback reads the
 * engine's GameInfo and appends one value to the buffer. It appends nothing when there is no
 * engine or the key is unknown. The key list tells the service which ids to ask for, and the count
 * callback gives the number of player rows. Errors are logged, a public address is stored in the
 * manager, and a NAT request is passed on to the server manager.
 */
#include "net/online/ReportingCallbacks.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/online/OnlineText.h"
#include "online/QueryReport.h"

namespace GAME {

namespace {

constexpr int kPlayerNameKey = 21;
constexpr int kPlayerPingKey = 24;
constexpr int kTeamNameKey = 28;

// Null when no engine exists; every callback that needs the game then appends nothing.
const GameInfo* Game()
{
    return gEngine != nullptr ? &gEngine->GetGameInfo() : nullptr;
}

// Unsigned counts above the int range become the largest int, so no reported value turns negative:
// 0x80000000 gives 0x7FFFFFFF.
int AsInt(unsigned int value)
{
    return value > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(value);
}

void AppendWide(QueryReportBuffer* buffer, const std::u16string& text)
{
    QueryReportAppendTextW(buffer, text.c_str());
}

} // namespace

void ReportServerKey(int keyId, QueryReportBuffer* buffer, void* userData)
{
    const GameInfo* game = Game();
    if (game == nullptr)
        return;
    std::u16string text;
    switch (keyId) {
    case QR_KEY_HOSTNAME:
    case QR_KEY_GAMENAME:
        game->GetGameName(text);
        AppendWide(buffer, text);
        return;
    case QR_KEY_GAMEVER:
        AppendWide(buffer, gEngine->GetVersion());
        return;
    case QR_KEY_HOSTPORT: {
        // The user data is the manager that started reporting; without one the port reported is 0.
        const auto* manager = static_cast<const ConnectionManager*>(userData);
        QueryReportAppendInt(buffer, manager != nullptr ? manager->GetListeningPort() : 0);
        return;
    }
    case QR_KEY_MAPNAME:
        game->GetLevelName(text);
        AppendWide(buffer, text);
        return;
    case QR_KEY_GAMETYPE:
        QueryReportAppendText(buffer, game->GetPvP() ? "P" : "C");
        return;
    case QR_KEY_NUMPLAYERS:
        LogMessage(LOG_INFO, "Got Server key NUMPLAYERS_KEY callback (players: %d)", AsInt(game->GetNumOfPlayers()));
        QueryReportAppendInt(buffer, AsInt(game->GetNumOfPlayers()));
        return;
    case QR_KEY_MAXPLAYERS:
        LogMessage(LOG_INFO, "Got Server key MAXPLAYERS_KEY callback (max players: %d)", AsInt(game->GetMaxPlayers()));
        QueryReportAppendInt(buffer, AsInt(game->GetMaxPlayers()));
        return;
    case QR_KEY_GAMEMODE:
        QueryReportAppendText(buffer, "openplaying");
        return;
    case QR_KEY_TEAMPLAY:
        QueryReportAppendInt(buffer, 0);
        return;
    // Ids 50 to 55 are the header's custom keys: mod name, difficulty, elapsed time, locked,
    // player level and level range.
    case 50:
        game->GetModName(text);
        AppendWide(buffer, text);
        return;
    case 51:
        LogMessage(LOG_INFO, "Got Server key CUSTOM_DIFFICULTY_KEY callback (value %d)", AsInt(game->GetDifficulty()));
        QueryReportAppendInt(buffer, AsInt(game->GetDifficulty()));
        return;
    case 52: {
        // The subtraction is done in unsigned arithmetic, so a machine clock that wrapped past the
        // start time still gives the difference modulo 2^32.
        const int elapsed = static_cast<int>(static_cast<unsigned int>(GetMachineTime()) - game->GetGameStartTime());
        LogMessage(LOG_INFO, "Got Server key CUSTOM_ELAPSED_TIME_KEY callback (value %d)", elapsed);
        QueryReportAppendInt(buffer, elapsed);
        return;
    }
    case 53: {
        // Only whether a password exists is reported, never the password itself.
        const int locked = game->HasPassword() ? 1 : 0;
        LogMessage(LOG_INFO, "Got Server key CUSTOM_LOCKED_KEY callback (value %d)", locked);
        QueryReportAppendInt(buffer, locked);
        return;
    }
    case 54:
        QueryReportAppendInt(buffer, AsInt(game->GetPlayerLevel()));
        return;
    case 55:
        QueryReportAppendInt(buffer, AsInt(game->GetLevelRange()));
        return;
    default:
        return;
    }
}

void ReportPlayerKey(int keyId, int index, QueryReportBuffer* buffer, void*)
{
    const GameInfo* game = Game();
    if (game == nullptr)
        return;
    // Every player's ping is reported as 0.
    if (keyId == kPlayerPingKey) {
        QueryReportAppendInt(buffer, 0);
        return;
    }
    if (keyId != kPlayerNameKey)
        return;
    // The count a server reports and the names it holds may disagree: both bound the index.
    const auto& players = game->GetPlayers();
    if (index >= 0 && static_cast<unsigned int>(index) < game->GetNumOfPlayers() &&
        static_cast<std::size_t>(index) < players.size()) {
        LogMessage(LOG_INFO, "Got Player key PLAYER__KEY callback.");
        AppendWide(buffer, players[static_cast<std::size_t>(index)]);
        return;
    }
    // An index outside either bound still gets a value, so the reply's row is never left empty.
    QueryReportAppendText(buffer, "Player Not Found (Server).");
    LogMessage(LOG_INFO, "Got Player key PLAYER__KEY callback, value (Player Not Found (Server).)");
}

void ReportTeamKey(int keyId, int, QueryReportBuffer* buffer, void*)
{
    if (keyId == kTeamNameKey)
        QueryReportAppendText(buffer, "Test Team Name");
}

void ReportKeyList(int keyType, QueryReportKeyBuffer* keyBuffer, void*)
{
    // Ids are handed to the service in this order, hostport first.
    static constexpr int kServerKeys[] = {4, 1, 2, 5, 6, 8, 10, 11, 12, 50, 51, 52, 53, 54, 55};
    static constexpr int kPlayerKeys[] = {kPlayerNameKey, kPlayerPingKey};
    switch (keyType) {
    case QR_KEY_TYPE_SERVER:
        for (const int key : kServerKeys)
            QueryReportAddKeyId(keyBuffer, key);
        return;
    case QR_KEY_TYPE_PLAYER:
        for (const int key : kPlayerKeys)
            QueryReportAddKeyId(keyBuffer, key);
        return;
    case QR_KEY_TYPE_TEAM:
        QueryReportAddKeyId(keyBuffer, kTeamNameKey);
        return;
    default:
        return;
    }
}

int ReportCount(int keyType, void*)
{
    const GameInfo* game = Game();
    // Only player rows are counted. With no engine the count is 0, which matches the empty answers
    // of ReportPlayerKey.
    return keyType == QR_KEY_TYPE_PLAYER && game != nullptr ? AsInt(game->GetNumOfPlayers()) : 0;
}

void ReportError(int code, const char16_t* message, void*)
{
    // The master's text is escaped so that it cannot start log lines of its own; a null message
    // logs as empty.
    LogMessage(LOG_ERROR, "Error from online master server: (%d) - %s", code, LogText(message).c_str());
}

void ReportPublicAddress(unsigned int address, unsigned short, void* userData)
{
    // The reported port is ignored, and a null user data stores nothing.
    if (auto* manager = static_cast<ConnectionManager*>(userData))
        manager->SetPublicIP(address);
}

void ReportNatNegotiationRequest(int cookie, void* userData)
{
    LogMessage(LOG_INFO, "Got Server Side NAT Negotiation callback using cookie %d", cookie);
    // The cast relies on reporting having been started with a ServerConnectionManager as user
    // data; a null user data passes nothing on.
    if (auto* manager = static_cast<ServerConnectionManager*>(userData))
        manager->HandleNatNegotiationRequest(cookie);
}

} // namespace GAME
