#pragma once

#include "core/EngineApi.h"

namespace GAME {

class ServerBrowser;
class ServerRecord;
struct ServerInfo;

// The online services' server browser reports to the client's server browser here (the user
// data is that NetworkServerBrowser): a server added or updated becomes or refreshes its entry
// (while the engine is a network client), a server the master deleted loses its entry before
// the services free its record, and the end of a list update scrubs the list. Every key of an
// added or updated server is logged, with control characters made harmless. Main thread, inside
// the browser's poll.
GAME_API void ServerListCallback(ServerBrowser* browser, int reason, ServerRecord* server, void* userData);

// An entry's fields from the record (the address and kind only when `whole`).
GAME_API void FillServerInfo(ServerInfo& info, const ServerRecord& server, bool whole);

} // namespace GAME
