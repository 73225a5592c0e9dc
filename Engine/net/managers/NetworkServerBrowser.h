#pragma once

#include "core/EngineApi.h"
#include "net/managers/ServerInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// The servers a client may join. On the LAN, servers answer the client's broadcast query and
// the client connection manager adds them; entries not heard from for the list time-out go.
// The list holds at most kMaxServers entries, one per server address and port. Internet
// browsing comes with the online services; until then the Internet side cannot start.
// Main thread.
class GAME_API NetworkServerBrowser {
public:
    static constexpr std::size_t kMaxServers = 256;
    // The error SendNATNegotiationCookie answers without an Internet browser.
    static constexpr int kNoBrowserError = 6;

    NetworkServerBrowser();
    ~NetworkServerBrowser();
    NetworkServerBrowser(const NetworkServerBrowser&) = delete;
    NetworkServerBrowser& operator=(const NetworkServerBrowser&) = delete;

    void InitializeLANBrowser() { lanEnabled_ = true; }
    void ShutdownLANBrowser();
    // False: there is no online server browser yet.
    bool InitializeInternetBrowser(const std::u16string& gameName, const std::u16string& secretKey);
    void ShutdownInternetBrowser();
    // The enabled flag of the current mode; false in mode 0.
    bool IsBrowserEnabled() const;

    void SetBrowsingMode(NETWORK_BROWSING_MODE mode) { mode_ = mode; }
    NETWORK_BROWSING_MODE GetBrowsingMode() const { return mode_; }
    void SetServerListTimeout(int ms) { timeoutMs_ = ms; }

    const std::vector<std::unique_ptr<ServerInfo>>& GetServerList() const { return servers_; }
    // The list's size in LAN mode; 0 otherwise.
    std::size_t Size() const;
    // Lists the server when its kind is the current mode and the list has room; false (and the
    // server is dropped) otherwise.
    bool AddServer(std::unique_ptr<ServerInfo> server);
    void RemoveServer(const ServerInfo* server);
    void ClearServerList() { servers_.clear(); }
    // Address in network byte order, port in host order.
    ServerInfo* GetServer(std::uint32_t address, std::uint16_t port) const;
    bool IsInServerList(std::uint32_t address, std::uint16_t port) const { return GetServer(address, port) != nullptr; }
    // Drops servers that announced neither a game nor a map name.
    void ScrubServerList();
    // LAN mode: drops servers not heard from for longer than the list time-out.
    void Update();

    // This machine's public address as the online services see it; 0 while unknown.
    std::uint32_t GetMyPublicIP() const { return 0; }
    int SendNATNegotiationCookie(const char* address, std::uint16_t port, int cookie) const;

private:
    bool lanEnabled_ = false;
    bool internetEnabled_ = false;
    NETWORK_BROWSING_MODE mode_ = BROWSING_MODE_NONE;
    int timeoutMs_ = 0x7FFFFFFF;
    std::vector<std::unique_ptr<ServerInfo>> servers_;
};

} // namespace GAME
