#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The process-wide table of reporting key names, read by reporting (names in its replies) and by
// the server browser (names of the key ids it asks for). Ids 1 to 29 are the standard keys, 50
// to 253 the host's custom keys; names ending in "_" are per player and in "_t" per team.
// Main thread.
constexpr int kQueryReportKeyCount = 254;
constexpr int kQueryReportFirstCustomKey = 50;

enum QueryReportStandardKey : int {
    QR_KEY_HOSTNAME = 1,
    QR_KEY_GAMENAME = 2,
    QR_KEY_GAMEVER = 3,
    QR_KEY_HOSTPORT = 4,
    QR_KEY_MAPNAME = 5,
    QR_KEY_GAMETYPE = 6,
    QR_KEY_GAMEVARIANT = 7,
    QR_KEY_NUMPLAYERS = 8,
    QR_KEY_NUMTEAMS = 9,
    QR_KEY_MAXPLAYERS = 10,
    QR_KEY_GAMEMODE = 11,
    QR_KEY_TEAMPLAY = 12,
    QR_KEY_FRAGLIMIT = 13,
    QR_KEY_TEAMFRAGLIMIT = 14,
    QR_KEY_TIMEELAPSED = 15,
    QR_KEY_TIMELIMIT = 16,
    QR_KEY_ROUNDTIME = 17,
    QR_KEY_ROUNDELAPSED = 18,
    QR_KEY_PASSWORD = 19,
    QR_KEY_GROUPID = 20,
    QR_KEY_PLAYER_ = 21,
    QR_KEY_SCORE_ = 22,
    QR_KEY_SKILL_ = 23,
    QR_KEY_PING_ = 24,
    QR_KEY_TEAM_ = 25,
    QR_KEY_DEATHS_ = 26,
    QR_KEY_PID_ = 27,
    QR_KEY_TEAM_T = 28,
    QR_KEY_SCORE_T = 29,
};

// The name of a key id; "" for an empty slot and for ids outside 0 to 253.
GAME_API const char* QueryReportKeyName(int keyId);
// Registers a custom key's name (converted to UTF-8) for an id from 50 to 253; other ids store
// nothing. A later registration of the same id replaces the name.
GAME_API void QueryReportDefineCustomKeyW(int keyId, const char16_t* wideName);
GAME_API void QueryReportDefineCustomKey(int keyId, const char* name);
// Empties the custom slots again (for tests).
GAME_API void QueryReportClearCustomKeys();

} // namespace GAME
