#include "net/managers/NetworkServerBrowser.h"

#include "core/TimeSystem.h"

#include <algorithm>
#include <cstring>

namespace GAME {

NetworkServerBrowser::NetworkServerBrowser() = default;

NetworkServerBrowser::~NetworkServerBrowser() = default;

void NetworkServerBrowser::ShutdownLANBrowser()
{
    servers_.clear();
    lanEnabled_ = false;
}

bool NetworkServerBrowser::InitializeInternetBrowser(const std::u16string&, const std::u16string&)
{
    return false;
}

void NetworkServerBrowser::ShutdownInternetBrowser()
{
    servers_.clear();
    internetEnabled_ = false;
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
    return mode_ == BROWSING_MODE_LAN ? servers_.size() : 0;
}

bool NetworkServerBrowser::AddServer(std::unique_ptr<ServerInfo> server)
{
    if (server == nullptr || server->kind != mode_ || servers_.size() >= kMaxServers)
        return false;
    servers_.push_back(std::move(server));
    return true;
}

void NetworkServerBrowser::RemoveServer(const ServerInfo* server)
{
    auto found = std::find_if(servers_.begin(), servers_.end(), [server](const auto& listed) { return listed.get() == server; });
    if (found != servers_.end())
        servers_.erase(found);
}

ServerInfo* NetworkServerBrowser::GetServer(std::uint32_t address, std::uint16_t port) const
{
    for (const auto& server : servers_) {
        if (server->address.s_addr == address && server->port == port)
            return server.get();
    }
    return nullptr;
}

void NetworkServerBrowser::ScrubServerList()
{
    servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                  [](const auto& server) {
                                      return std::strcmp(server->gameInfo.GetGameName(), "NO_GAME_NAME") == 0 &&
                                             server->gameInfo.GetLevelName() == "NO_MAP_NAME";
                                  }),
                   servers_.end());
}

void NetworkServerBrowser::Update()
{
    if (mode_ != BROWSING_MODE_LAN)
        return;
    const int now = GetMachineTime();
    servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                  [this, now](const auto& server) {
                                      const unsigned int age = static_cast<unsigned int>(now - server->lastSeen);
                                      return age > static_cast<unsigned int>(timeoutMs_);
                                  }),
                   servers_.end());
}

int NetworkServerBrowser::SendNATNegotiationCookie(const char*, std::uint16_t, int) const
{
    return kNoBrowserError;
}

} // namespace GAME
