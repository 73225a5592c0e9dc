/*
 * Keeps a NetworkServerBrowser's list in step with the online services' server browser. Each
 * event's record is logged. Only on a network client with a browser does it also add or refresh a
 * ServerInfo from the record's keys. At the end of an update the list is scrubbed and the browser
 * is told the update is complete. A deletion removes the entry whenever a browser exists, and an
 * error also ends the update.
 */
#include "net/online/ServerListCallback.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "net/encoding/PrintableText.h"
#include "net/managers/NetworkServerBrowser.h"
#include "net/online/OnlineText.h"
#include "online/browser/ServerBrowser.h"
#include "online/browser/ServerRecord.h"

#include <algorithm>
#include <memory>

namespace GAME {

namespace {

// Both key and value are escaped, since they come from any listed server.
void LogKey(const char16_t* key, const char16_t* value, void*)
{
    LogMessage(LOG_INFO, "online-services Key: %s, value %s", LogText(key).c_str(), LogText(value).c_str());
}

std::string AddressOf(const ServerRecord& server)
{
    // Sixteen bytes hold the longest dotted IPv4 text, fifteen characters, plus its terminator.
    char text[16];
    return ServerRecordGetPublicAddressText(&server, text, sizeof text);
}

unsigned int NonNegative(int value)
{
    // A negative count from a server becomes 0 rather than a huge unsigned value: -3 gives 0.
    return static_cast<unsigned int>(std::max(value, 0));
}

} // namespace

void FillServerInfo(ServerInfo& info, const ServerRecord& server, bool whole)
{
    // Only a whole fill sets the address and kind; a later partial fill keeps those from the
    // first.
    if (whole) {
        info.address.s_addr = ServerRecordGetPublicIPv4(&server);
        info.kind = BROWSING_MODE_INTERNET;
    }
    // The advertised port is clamped to the port range, so 70000 gives 65535 and -1 gives 0.
    info.port = static_cast<std::uint16_t>(std::clamp(ServerRecordGetValueInt(&server, "hostport", 0), 0, 0xFFFF));
    info.queryPort = ServerRecordGetPublicPort(&server);
    info.record = const_cast<ServerRecord*>(&server);
    info.ping = ServerRecordGetPingTime(&server);
    info.locked = ServerRecordGetValueInt(&server, "custom_locked_key", 0) != 0;
    GameInfo& game = info.gameInfo;
    // A missing key gives a placeholder text rather than an empty name.
    game.SetGameName(std::u16string(ServerRecordGetValueTextW(&server, u"hostname", u"NO_GAME_NAME")));
    game.SetLevelName(std::u16string(ServerRecordGetValueTextW(&server, u"mapname", u"NO_MAP_NAME")));
    game.SetModName(std::u16string(ServerRecordGetValueTextW(&server, u"custom_game_key", u"DEFAULT_GAME_NAME")));
    game.SetMaxPlayers(NonNegative(ServerRecordGetValueInt(&server, "maxplayers", 0)));
    game.SetNumOfPlayers(NonNegative(ServerRecordGetValueInt(&server, "numplayers", 0)));
    game.SetDifficulty(NonNegative(ServerRecordGetValueInt(&server, "custom_difficulty_key", 0)));
    game.SetElapsedGameTime(NonNegative(ServerRecordGetValueInt(&server, "custom_elapsed_time_key", 0)));
}

void ServerListCallback(ServerBrowser*, int reason, ServerRecord* server, void* userData)
{
    auto* browser = static_cast<NetworkServerBrowser*>(userData);
    // Without a browser, an engine or the client role, events are only logged.
    const bool client = browser != nullptr && gEngine != nullptr && gEngine->IsNetworkClient();
    switch (reason) {
    case SB_SERVER_ADDED: {
        if (server == nullptr)
            return;
        LogMessage(LOG_INFO, "Server Browser: server %s added, with the following keys:", AddressOf(*server).c_str());
        ServerRecordForEachKeyW(server, &LogKey, nullptr);
        if (!client)
            return;
        // A server added again refreshes its existing entry instead of being listed twice.
        if (ServerInfo* listed = browser->GetServer(server)) {
            FillServerInfo(*listed, *server, true);
            return;
        }
        auto info = std::make_unique<ServerInfo>();
        FillServerInfo(*info, *server, true);
        browser->AddServer(std::move(info));
        return;
    }
    case SB_SERVER_UPDATED: {
        if (server == nullptr)
            return;
        const std::string address = AddressOf(*server);
        LogMessage(LOG_INFO, "Server %s updated.", address.c_str());
        if (!client)
            return;
        ServerInfo* listed = browser->GetServer(server);
        // An update can arrive for a record that was never listed, for example one added while
        // this game was not a client.
        if (listed == nullptr) {
            LogMessage(LOG_INFO, "Attempt to update a non-existent server in the server list");
            return;
        }
        FillServerInfo(*listed, *server, false);
        LogMessage(LOG_INFO, "Server Browser: server %s updated, with the following keys:", address.c_str());
        ServerRecordForEachKeyW(server, &LogKey, nullptr);
        return;
    }
    case SB_SERVER_DELETED:
        // The services free the record at their next poll: its entry goes with it.
        if (browser != nullptr && server != nullptr) {
            // Removal does not need the client role, so no entry outlives the record it refers to.
            if (ServerInfo* listed = browser->GetServer(server))
                browser->RemoveServer(listed);
        }
        return;
    case SB_UPDATE_COMPLETE:
        if (client) {
            // The list is scrubbed before completion is announced.
            browser->ScrubServerList();
            browser->ServerListUpdateComplete();
        }
        LogMessage(LOG_INFO, "Server Browser: Server List update complete");
        return;
    case SB_ERROR:
        // The list connection has ended with the error: no completion follows.
        LogMessage(LOG_INFO, "Online server list update error");
        if (client)
            browser->ServerListUpdateComplete();
        return;
    default:
        return;
    }
}

} // namespace GAME
