/*
 * Holds the list of servers a client may browse, in either of two modes. In LAN mode the list is
 * servers_, filled by AddServer and aged by Update. In Internet mode, calls go to a handle from
 * the online server-browser library, which answers list requests through ServerListCallback with
 * this object. The mode set by SetBrowsingMode decides which side Size, Update and the list calls
 * use. While a list request runs, updating_ makes the per-server player queries do nothing.
 */
#include "net/managers/NetworkServerBrowser.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "core/text/Options.h"
#include "net/online/ServerListCallback.h"
#include "online/browser/ServerBrowser.h"
#include "online/browser/ServerRecord.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Sets how many servers the online browser queries at once from the network-speed option: 30 for
// medium, 60 for high, and 10 for any other setting or when there is no engine or options.
int ConcurrentQueries()
{
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    if (options == nullptr)
        return 10;
    switch (options->GetQuality(Options::NETWORK_SPEED)) {
    case Options::QUALITY_MEDIUM: return 30;
    case Options::QUALITY_HIGH: return 60;
    default: return 10;
    }
}

} // namespace

NetworkServerBrowser::NetworkServerBrowser() = default;

NetworkServerBrowser::~NetworkServerBrowser()
{
    ShutdownInternetBrowser();
}

void NetworkServerBrowser::ShutdownLANBrowser()
{
    servers_.clear();
    lanEnabled_ = false;
}

bool NetworkServerBrowser::InitializeInternetBrowser(const std::u16string& gameName, const std::u16string& secretKey)
{
    // A second call replaces the earlier browser and clears the list with it.
    if (online_ != nullptr)
        ShutdownInternetBrowser();
    // The library calls ServerListCallback with this object as its parameter, so the object must
    // outlive the handle; the destructor destroys the handle.
    online_ = ServerBrowserCreateW(gameName.c_str(), gameName.c_str(), secretKey.c_str(), 0, ConcurrentQueries(), 1,
                                   false, &ServerListCallback, this);
    if (online_ == nullptr)
        return false;
    internetEnabled_ = true;
    return true;
}

void NetworkServerBrowser::ShutdownInternetBrowser()
{
    // The list is emptied whatever the mode, LAN entries included.
    servers_.clear();
    if (online_ != nullptr) {
        ServerBrowserDestroy(online_);
        online_ = nullptr;
    }
    internetEnabled_ = false;
    updating_ = false;
}

bool NetworkServerBrowser::IsBrowserEnabled() const
{
    switch (mode_) {
    case BROWSING_MODE_LAN: return lanEnabled_;
    case BROWSING_MODE_INTERNET: return internetEnabled_;
    default: return false;
    }
}

std::size_t NetworkServerBrowser::Size() const
{
    switch (mode_) {
    case BROWSING_MODE_LAN: return servers_.size();
    // In Internet mode the count comes from the library's own list, not from servers_.
    case BROWSING_MODE_INTERNET: return online_ != nullptr ? static_cast<std::size_t>(ServerBrowserServerCount(online_)) : 0;
    default: return 0;
    }
}

bool NetworkServerBrowser::AddServer(std::unique_ptr<ServerInfo> server)
{
    // A server of the other kind is refused, and its unique_ptr deletes it on return.
    if (server == nullptr || server->kind != mode_)
        return false;
    // Only the LAN list is capped; Internet entries are taken without a limit.
    if (mode_ == BROWSING_MODE_LAN && servers_.size() >= kMaxServers)
        return false;
    servers_.push_back(std::move(server));
    return true;
}

void NetworkServerBrowser::RemoveServer(const ServerInfo* server)
{
    // Matched by pointer identity. An unlisted pointer changes nothing; a listed entry is
    // destroyed, so the caller's pointer is dangling afterwards.
    auto found = std::find_if(servers_.begin(), servers_.end(), [server](const auto& listed) { return listed.get() == server; });
    if (found != servers_.end())
        servers_.erase(found);
}

void NetworkServerBrowser::ClearServerList()
{
    servers_.clear();
    // In Internet mode the library's own list is emptied as well.
    if (mode_ == BROWSING_MODE_INTERNET && online_ != nullptr)
        ServerBrowserEmptyList(online_);
}

ServerInfo* NetworkServerBrowser::GetServer(std::uint32_t address, std::uint16_t port) const
{
    // The first entry in list order that matches wins; the other two overloads below work the same
    // way.
    for (const auto& server : servers_) {
        if (server->address.s_addr == address && server->port == port)
            return server.get();
    }
    return nullptr;
}

ServerInfo* NetworkServerBrowser::GetServer(std::uint32_t address) const
{
    for (const auto& server : servers_) {
        if (server->address.s_addr == address)
            return server.get();
    }
    return nullptr;
}

ServerInfo* NetworkServerBrowser::GetServer(const ServerRecord* record) const
{
    for (const auto& server : servers_) {
        if (server->record == record)
            return server.get();
    }
    return nullptr;
}

void NetworkServerBrowser::ScrubServerList()
{
    // A server goes only when its game name and level name both equal these placeholder texts; one
    // real name keeps it listed.
    servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                  [](const auto& server) {
                                      return std::strcmp(server->gameInfo.GetGameName(), "NO_GAME_NAME") == 0 &&
                                             server->gameInfo.GetLevelName() == "NO_MAP_NAME";
                                  }),
                   servers_.end());
}

void NetworkServerBrowser::Update()
{
    if (mode_ == BROWSING_MODE_INTERNET) {
        if (online_ != nullptr)
            ServerBrowserPoll(online_);
        return;
    }
    if (mode_ != BROWSING_MODE_LAN)
        return;
    // The age is compared as an unsigned number; e.g. with a 5000 ms time-out, lastSeen 1000 and
    // now 7000 give an age of 6000, and the server is dropped.
    const int now = GetMachineTime();
    servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                  [this, now](const auto& server) {
                                      const unsigned int age = static_cast<unsigned int>(now - server->lastSeen);
                                      return age > static_cast<unsigned int>(timeoutMs_);
                                  }),
                   servers_.end());
}

void NetworkServerBrowser::UpdateServerList(const char16_t* filter)
{
    // Both lists are cleared first, so in LAN mode this call only empties the list.
    ClearServerList();
    if (mode_ != BROWSING_MODE_INTERNET || online_ == nullptr)
        return;
    // Raised before the request and lowered here only when the request fails; while it is up,
    // GetPlayerName and GetPlayerLevel return without touching their outputs.
    updating_ = true;
    // Passes the size of kListKeys in bytes as its length, and an empty filter when none is given.
    const int result = ServerBrowserRequestListW(online_, true, true, kListKeys, static_cast<int>(sizeof kListKeys),
                                                 filter != nullptr ? filter : u"");
    if (result != 0) {
        LogMessage(LOG_ERROR, "Online server list request failed with error %d.", result);
        updating_ = false;
    }
}

void NetworkServerBrowser::CancelServerListUpdate()
{
    if (mode_ == BROWSING_MODE_INTERNET && online_ != nullptr)
        ServerBrowserStopListUpdate(online_);
}

int NetworkServerBrowser::GetPendingServerCount() const
{
    return mode_ == BROWSING_MODE_INTERNET && online_ != nullptr ? ServerBrowserQueuedServerCount(online_) : 0;
}

void NetworkServerBrowser::QueryUnlessComplete(ServerRecord* server)
{
    // A server that already holds every key is not asked again.
    if (online_ == nullptr || ServerRecordHasAllKeys(server))
        return;
    // The index is used only in the log lines; a record missing from servers_ gets the list's
    // size, e.g. 3 for a three-entry list.
    const int index = static_cast<int>(std::find_if(servers_.begin(), servers_.end(),
                                                    [server](const auto& listed) { return listed->record == server; }) -
                                       servers_.begin());
    LogMessage(LOG_INFO, "Querying server %d with ServerBrowserAuxUpdateServer().", index);
    // A blocking query: the services give up at their deadline.
    const int result = ServerBrowserAuxUpdateServer(online_, server, false, true);
    if (result != 0)
        LogMessage(LOG_WARNING, "Error querying server %d.", index);
}

void NetworkServerBrowser::GetPlayerName(ServerRecord* server, int player, std::u16string& name)
{
    if (updating_ || server == nullptr)
        return;
    QueryUnlessComplete(server);
    // A missing player value comes back as the default text.
    name = ServerRecordGetPlayerValueTextW(server, player, u"player", u"Player Not Found (Client)");
}

void NetworkServerBrowser::GetPlayerLevel(ServerRecord* server, int& level, int& levelRange)
{
    if (updating_ || server == nullptr)
        return;
    QueryUnlessComplete(server);
    // Missing keys give level 1 and range 65.
    level = ServerRecordGetValueIntW(server, u"custom_player_level_key", 1);
    levelRange = ServerRecordGetValueIntW(server, u"custom_level_range_key", 65);
}

std::uint32_t NetworkServerBrowser::GetMyPublicIP() const
{
    // Without an Internet browser the answer is 0.
    return online_ != nullptr ? ServerBrowserGetOwnPublicIPv4(online_) : 0;
}

int NetworkServerBrowser::SendNATNegotiationCookie(const char* address, std::uint16_t port, int cookie) const
{
    // Without a browser or an address, nothing is sent and the call answers kNoBrowserError, which
    // is 6.
    if (online_ == nullptr || address == nullptr)
        return kNoBrowserError;
    // Dotted addresses are ASCII: each byte widens to one unit.
    std::u16string wide(address, address + std::strlen(address));
    return ServerBrowserSendNatCookieW(online_, wide.c_str(), port, cookie);
}

} // namespace GAME
