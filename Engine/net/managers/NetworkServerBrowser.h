#pragma once

#include "core/EngineApi.h"
#include "net/managers/ServerInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class ServerBrowser;

// The servers a client may join, in one of two modes. On the LAN, servers answer the client's
// broadcast query and the client connection manager adds them; entries not heard from for the
// list time-out go, and the list holds at most kMaxServers entries, one per server address and
// port. On the Internet the online services' server browser lists the servers that report to
// the master; its list callback keeps this list in step, one entry per server record, so the
// list is as long as the services' list (bounded by their settings). Main thread.
class GAME_API NetworkServerBrowser {
public:
    static constexpr std::size_t kMaxServers = 256;
    // The error SendNATNegotiationCookie answers without an Internet browser.
    static constexpr int kNoBrowserError = 6;
    // The keys an Internet list asks for: hostport, hostname, mapname, numplayers, maxplayers and
    // the custom game, difficulty, elapsed time and locked keys.
    static constexpr unsigned char kListKeys[] = {4, 1, 5, 8, 10, 50, 51, 52, 53};

    NetworkServerBrowser();
    ~NetworkServerBrowser();
    NetworkServerBrowser(const NetworkServerBrowser&) = delete;
    NetworkServerBrowser& operator=(const NetworkServerBrowser&) = delete;

    void InitializeLANBrowser() { lanEnabled_ = true; }
    void ShutdownLANBrowser();
    // Makes the online services' browser for the game (queries in flight by the network-speed
    // quality: 10, 30 or 60); false when the services refuse (not available, no socket).
    bool InitializeInternetBrowser(const std::u16string& gameName, const std::u16string& secretKey);
    void ShutdownInternetBrowser();
    // The enabled flag of the current mode; false in mode 0.
    bool IsBrowserEnabled() const;

    void SetBrowsingMode(NETWORK_BROWSING_MODE mode) { mode_ = mode; }
    NETWORK_BROWSING_MODE GetBrowsingMode() const { return mode_; }
    void SetServerListTimeout(int ms) { timeoutMs_ = ms; }

    const std::vector<std::unique_ptr<ServerInfo>>& GetServerList() const { return servers_; }
    // The list's size in LAN mode, the services' count in Internet mode, 0 otherwise.
    std::size_t Size() const;
    // Lists the server when its kind is the current mode (and, on the LAN, the list has room);
    // false (and the server is dropped) otherwise.
    bool AddServer(std::unique_ptr<ServerInfo> server);
    void RemoveServer(const ServerInfo* server);
    // Every entry; in Internet mode the services' list too.
    void ClearServerList();
    // Address in network byte order, port in host order; the first match or null.
    ServerInfo* GetServer(std::uint32_t address, std::uint16_t port) const;
    ServerInfo* GetServer(std::uint32_t address) const;
    ServerInfo* GetServer(const ServerRecord* record) const;
    bool IsInServerList(std::uint32_t address, std::uint16_t port) const { return GetServer(address, port) != nullptr; }
    bool IsInServerList(std::uint32_t address) const { return GetServer(address) != nullptr; }
    // Drops servers that told neither a game nor a map name.
    void ScrubServerList();
    // Internet mode: the services' browser runs. LAN mode: drops servers not heard from for
    // longer than the list time-out.
    void Update();

    // Internet mode: empties the list and asks the master for it again (with the filter, which
    // may be null), without waiting.
    void UpdateServerList(const char16_t* filter);
    void ServerListUpdateComplete() { updating_ = false; }
    bool IsServerListUpdating() const { return updating_; }
    void CancelServerListUpdate();
    // Servers waiting for or in the middle of a query.
    int GetPendingServerCount() const;

    // A player's name and the level bracket of an Internet server; the server is queried first
    // (waiting at most the services' deadline for blocking requests) unless all its keys are
    // known. Nothing happens while the list is updating.
    void GetPlayerName(ServerRecord* server, int player, std::u16string& name);
    void GetPlayerLevel(ServerRecord* server, int& level, int& levelRange);

    // This machine's public address (network order) as the master sees it; 0 while unknown.
    std::uint32_t GetMyPublicIP() const;
    // Asks the master to pass the cookie to the server at the dotted address and its query port
    // (host order): 0, an error of the services, or kNoBrowserError.
    int SendNATNegotiationCookie(const char* address, std::uint16_t port, int cookie) const;
    ServerBrowser* GetOnlineBrowser() const { return online_; }

private:
    void QueryUnlessComplete(ServerRecord* server);

    bool lanEnabled_ = false;
    bool internetEnabled_ = false;
    NETWORK_BROWSING_MODE mode_ = BROWSING_MODE_NONE;
    int timeoutMs_ = 0x7FFFFFFF;
    bool updating_ = false;
    std::vector<std::unique_ptr<ServerInfo>> servers_;
    ServerBrowser* online_ = nullptr; // owned: made and freed through the services' entry points
};

} // namespace GAME
