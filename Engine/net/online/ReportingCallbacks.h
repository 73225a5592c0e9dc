#pragma once

#include "core/EngineApi.h"

namespace GAME {

class QueryReportBuffer;
class QueryReportKeyBuffer;

// The callbacks through which the online services' reporting asks a hosting server about its
// game. The values come from the engine's game (GameInfo); the user data is the server
// connection manager that started reporting. Main thread, inside reporting's poll.
//
// Server keys: 1 hostname and 2 gamename (the game's name), 3 gamever, 4 hostport (the control
// port), 5 mapname, 6 gametype ("P" or "C"), 8 numplayers, 10 maxplayers, 11 gamemode
// ("openplaying"), 12 teamplay (0), and the custom keys 50 to 55 (mod name, difficulty, elapsed
// game time, locked, player level, level range). Player keys: 21 the player's name, 24 ping (0).
// Team keys: 28 "Test Team Name". Other keys get no value.
GAME_API void ReportServerKey(int keyId, QueryReportBuffer* buffer, void* userData);
GAME_API void ReportPlayerKey(int keyId, int index, QueryReportBuffer* buffer, void* userData);
GAME_API void ReportTeamKey(int keyId, int index, QueryReportBuffer* buffer, void* userData);
// The key ids of each type, server keys beginning with hostport.
GAME_API void ReportKeyList(int keyType, QueryReportKeyBuffer* keyBuffer, void* userData);
// Players for type 1, else 0.
GAME_API int ReportCount(int keyType, void* userData);
// A master's error, logged (its text with control characters escaped).
GAME_API void ReportError(int code, const char16_t* message, void* userData);
// The address the master sees the server at becomes the manager's public address.
GAME_API void ReportPublicAddress(unsigned int address, unsigned short port, void* userData);
// A client asks for NAT negotiation: the server's side starts (ServerConnectionManager).
GAME_API void ReportNatNegotiationRequest(int cookie, void* userData);

} // namespace GAME
