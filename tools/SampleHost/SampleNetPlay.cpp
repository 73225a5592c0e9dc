/*
 * Drives a sample network session through the engine's connection manager and registers itself as
 * the engine's network controller, so packet and disconnect callbacks arrive here. Start picks
 * server or client mode; the Internet roles first configure the online services from a file. After
 * that, Frame advances only the client. Each frame the client moves through a fixed sequence: find
 * a server, connect, send a ready packet, then send one chat line per frame until kLines echoes
 * have come back. The server's progress comes only from the callbacks: it echoes chat lines and
 * finishes when a client disconnects after enough lines.
 */
#include "SampleNetPlay.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ConnectionManager.h"
#include "net/managers/NetworkServerBrowser.h"
#include "net/managers/PatchDownload.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/ChatPacket.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "online/OnlineConfig.h"
#include "online/browser/ServerRecord.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>

namespace {

// Everything on loopback, on ports the system picks.
GAME::NetworkSettings LoopbackSettings(int queryPort)
{
    // Port 0 lets the system choose the control and link ports. queryPort is 0 for the server and
    // for an Internet client. A LAN client passes the port read from the file, which makes the
    // server's listening port the one its LAN query goes to.
    GAME::NetworkSettings settings;
    settings.controlPort = 0;
    settings.lanQueryPort = queryPort;
    settings.firstLinkPort = 0;
    settings.localAddress = "127.0.0.1";
    settings.broadcastAddress = "127.0.0.1";
    return settings;
}

// "host:port" into the two settings.
bool ParseEndpoint(const std::string& text, std::string& host, int& port)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    port = std::atoi(text.c_str() + colon + 1);
    host = text.substr(0, colon);
    return port > 0 && port <= 65535;
}

// The online servers' addresses as the OnlineServers program prints them ("availability
// 127.0.0.1:27900", "master ...", "list ...", "nat 127.0.0.1:27901 127.0.0.2:27901", and
// "https 127.0.0.1:443" when it serves the version service), the game's secret key from the
// environment, and the authority that signed the version service's certificate from
// SAMPLE_CA_FILE when set. `versionService`: whether the file names the version service.
bool ConfigureOnlineServices(const std::string& fileName, bool& versionService)
{
    // Reset first, so any early return reports that no version service was named.
    versionService = false;
    GAME::OnlineConfig config = GAME::GetOnlineConfig();
    std::ifstream file(fileName);
    std::string name;
    std::string endpoint;
    int found = 0;
    // Reads whitespace-separated name and endpoint pairs until the stream fails. An unknown name
    // or an unparsable endpoint adds nothing to found. A "nat" entry reads a second endpoint from
    // the stream; both NAT servers write the same port field, so the second one's port is the one
    // kept.
    while (file >> name >> endpoint) {
        if (name == "availability" && ParseEndpoint(endpoint, config.availabilityHost, config.availabilityPort))
            ++found;
        else if (name == "master" && ParseEndpoint(endpoint, config.masterHost, config.masterPort))
            ++found;
        else if (name == "list" && ParseEndpoint(endpoint, config.listMasterHost, config.listMasterPort))
            ++found;
        else if (name == "nat" && ParseEndpoint(endpoint, config.natServer1Host, config.natServerPort) &&
                 file >> endpoint && ParseEndpoint(endpoint, config.natServer2Host, config.natServerPort))
            ++found;
        else if (name == "https") {
            // The https endpoint is used as given, without parsing, and does not count towards the
            // four services.
            config.versionCheckUrl = "https://" + endpoint + "/version";
            versionService = true;
        }
    }
    if (found != 4) {
        GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: %s does not name the four online services", fileName.c_str());
        return false;
    }
    const char* key = std::getenv("SAMPLE_ONLINE_KEY");
    if (key == nullptr || *key == '\0') {
        GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: Internet play needs the game's key in SAMPLE_ONLINE_KEY");
        return false;
    }
    // Copies the key's bytes without its terminating null.
    config.secretKey.assign(key, key + std::strlen(key));
    if (const char* authority = std::getenv("SAMPLE_CA_FILE"); authority != nullptr && *authority != '\0')
        config.caFile = authority;
    // config is a local copy, so the online settings change only when every check above has
    // passed.
    GAME::SetOnlineConfig(config);
    return true;
}

} // namespace

SampleNetPlay::SampleNetPlay(GAME::Engine& engine, Role role, std::string file)
    : engine_(engine), role_(role), portFile_(std::move(file))
{
}

SampleNetPlay::~SampleNetPlay()
{
    // Clears the engine's controller only while it still points here, so a controller installed
    // later is left in place.
    if (engine_.GetNetworkController() == this)
        engine_.SetNetworkController(nullptr);
}

bool SampleNetPlay::Start()
{
    GAME::GameInfo& game = engine_.GetGameInfo();
    game.SetGameName(std::string("Sample game"));
    game.SetLevelName(std::string("Levels/Sample"));
    game.SetIsMultiPlayer(true);
    // Installed before either mode starts, so the callbacks this class overrides reach it from the
    // start.
    engine_.SetNetworkController(this);
    if (IsServer())
        return StartServer();
    engine_.SetAsNetworkClient();
    manager_ = engine_.GetNetworkConnectionManager();
    // The dynamic cast checks that SetAsNetworkClient produced a client manager. Later client code
    // relies on this and casts statically.
    if (dynamic_cast<GAME::ClientConnectionManager*>(manager_) == nullptr)
        return false;
    // A LAN client does nothing more here; it reads the port file and joins from its frames.
    return role_ == Role::Client || StartInternet();
}

bool SampleNetPlay::StartServer()
{
    engine_.SetAsNetworkServer();
    manager_ = engine_.GetNetworkConnectionManager();
    // Every port is 0 here, including the reporting base port. The actual listening port is read
    // back from the manager after the network is enabled.
    GAME::NetworkSettings settings = LoopbackSettings(0);
    settings.reportingBasePort = 0;
    settings.reportingAddress = "127.0.0.1";
    manager_->SetSettings(settings);
    engine_.GetGameInfo().SetIsServer(true);
    // An Internet server carries these settings into StartInternet and writes no port file.
    if (role_ == Role::InternetServer)
        return StartInternet();
    manager_->Initialize();
    manager_->InitializeForLAN();
    manager_->GlobalEnableNetwork();
    // Written whole under another name first, so that the client never reads half a port.
    const std::string temporary = portFile_ + ".part";
    {
        // trunc drops any earlier content. The stream is checked after the write, so both a failed
        // open and a failed write are reported.
        std::ofstream file(temporary, std::ios::trunc);
        file << manager_->GetListeningPort() << '\n';
        if (!file) {
            GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: cannot write the port file %s", temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    // The error_code overload reports a failed rename through error instead of throwing.
    std::filesystem::rename(temporary, portFile_, error);
    if (error) {
        GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: cannot write the port file %s", portFile_.c_str());
        return false;
    }
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: serving on port %d", manager_->GetListeningPort());
    return true;
}

bool SampleNetPlay::StartInternet()
{
    // checkForPatch_ first receives whether the file names the version service. It is then kept
    // only for an Internet client, because only JoinInternet uses it.
    if (!ConfigureOnlineServices(portFile_, checkForPatch_))
        return false;
    checkForPatch_ = checkForPatch_ && role_ == Role::InternetClient;
    if (role_ == Role::InternetClient) {
        // The client's own ports are left to the system, and the browser is switched to the
        // Internet list.
        manager_->SetSettings(LoopbackSettings(0));
        static_cast<GAME::ClientConnectionManager*>(manager_)->GetServerBrowser().SetBrowsingMode(
            GAME::BROWSING_MODE_INTERNET);
    }
    manager_->Initialize();
    manager_->GlobalEnableNetwork();
    // Internet initialization can finish in a later frame: JoinInternet waits for
    // IsInternetInitialized, or gives up on IsInternetInitializeFailed.
    if (!manager_->InitializeForInternet())
        return false;
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: %s an Internet game", IsServer() ? "hosting" : "joining");
    return true;
}

bool SampleNetPlay::ReadPort()
{
    std::ifstream file(portFile_);
    int port = 0;
    // A missing file, one not yet holding a number, or a port outside 1 to 65535 returns false.
    // JoinLan then tries again on the next frame.
    if (!(file >> port) || port <= 0 || port > 65535)
        return false;
    port_ = port;
    manager_->SetSettings(LoopbackSettings(port_));
    manager_->Initialize();
    manager_->InitializeForLAN();
    manager_->GlobalEnableNetwork();
    static_cast<GAME::ClientConnectionManager*>(manager_)->GetServerBrowser().SetBrowsingMode(GAME::BROWSING_MODE_LAN);
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: joining the game on port %d", port_);
    return true;
}

void SampleNetPlay::Frame()
{
    // Once done, no frame touches the network again. The server needs no per-frame work here
    // because its progress comes from ProcessPacket and HostDisconnected.
    if (done_)
        return;
    if (!IsServer())
        ClientFrame();
}

void SampleNetPlay::JoinLan()
{
    auto& client = static_cast<GAME::ClientConnectionManager&>(*manager_);
    // port_ stays 0 until the file has been read, so the network is set up only on the first
    // successful read.
    if (port_ == 0 && !ReadPort())
        return;
    const auto& servers = client.GetServerBrowser().GetServerList();
    // With no server listed yet, a LAN query is sent and the join waits for a later frame.
    // Otherwise the first listed server is joined.
    if (servers.empty()) {
        client.FindLANServer();
        return;
    }
    // connecting_ records whether the attempt started; from then on ClientFrame waits instead of
    // starting another attempt.
    connecting_ = client.ConnectToLANServer(servers.front()->address.s_addr, servers.front()->port,
                                            GAME::ADDRESS_RESOLVER_LAN);
}

void SampleNetPlay::JoinInternet()
{
    auto& client = static_cast<GAME::ClientConnectionManager&>(*manager_);
    if (client.IsInternetInitializeFailed()) {
        GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: the online services refused Internet play");
        // This ends the run as a failure: done_ is set while succeeded_ stays false.
        done_ = true;
        return;
    }
    if (!client.IsInternetInitialized())
        return;
    // When the version check is wanted, it must finish before the server list is asked for.
    if (checkForPatch_ && !CheckForPatch())
        return;
    GAME::NetworkServerBrowser& browser = client.GetServerBrowser();
    const auto& servers = browser.GetServerList();
    if (servers.empty() || browser.IsServerListUpdating()) {
        // Until the server has reported, the master lists nobody: ask again now and then.
        const int now = GAME::GetMachineTime();
        // A new list is asked for only when no update is running and at least kListIntervalMs has
        // passed. For example, a request made at 5000 allows the next one only from 6000.
        if (!browser.IsServerListUpdating() && now - lastListRequest_ >= kListIntervalMs) {
            lastListRequest_ = now;
            browser.UpdateServerList(nullptr);
        }
        return;
    }
    const GAME::ServerInfo& server = *servers.front();
    char address[INET_ADDRSTRLEN] = {};
    // InitiateConnectToInternetHost takes the address as text, so the server's IPv4 address is
    // written in dotted form into a buffer sized for it.
    inet_ntop(AF_INET, &server.address, address, sizeof address);
    connecting_ = client.InitiateConnectToInternetHost(address, server.port, server.queryPort, server.record);
}

bool SampleNetPlay::CheckForPatch()
{
    // The check runs in the manager's frames like any download; the host would then offer the
    // download, which the engine only verifies and names, never runs.
    if (!patchCheckAsked_) {
        // The request is made once; after that, patchCheckAsked_ makes later frames only poll its
        // result.
        if (!manager_->CheckForPatch(nullptr)) {
            GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: the version service could not be asked over https");
            done_ = true;
            return false;
        }
        patchCheckAsked_ = true;
    }
    const GAME::PatchDownload& patch = manager_->GetPatchDownload();
    if (!patch.IsCheckDone())
        return false;
    // Cleared so that JoinInternet stops calling this. Whatever the result, it is only logged, and
    // the join goes on.
    checkForPatch_ = false;
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: checked for a patch over https: %s",
                     patch.IsNewVersionAvailable() ? "a new version is out" : "this version is the latest");
    return true;
}

void SampleNetPlay::ClientFrame()
{
    auto& client = static_cast<GAME::ClientConnectionManager&>(*manager_);
    if (!client.IsConnectedToServer()) {
        // While an attempt is under way, the frame does nothing more.
        if (connecting_)
            return;
        if (role_ == Role::InternetClient)
            JoinInternet();
        else
            JoinLan();
        return;
    }
    // The ready packet goes out in the first connected frame, and chat lines start in the frame
    // after.
    if (!ready_) {
        GAME::ClientReadyPacket ready;
        client.SendPacketToServer(ready);
        ready_ = true;
        return;
    }
    // Each line carries its number in values, from 0 to 19 with kLines 20, one line per frame.
    // Sending stops at kLines while the client keeps waiting for echoes.
    if (sent_ < kLines) {
        GAME::ChatPacket chat;
        chat.playerName = u"client";
        chat.message = u"line";
        chat.values = {sent_++};
        client.SendPacketToServer(chat);
    }
    // echoed_ counts every chat packet the client receives. Once it reaches kLines, the client
    // disconnects and the run succeeds.
    if (echoed_ >= kLines) {
        GAME::LogMessage(GAME::LOG_INFO, "SampleHost: %u lines went to the server and came back", echoed_);
        client.DisconnectFromServer();
        succeeded_ = true;
        done_ = true;
    }
}

void SampleNetPlay::ProcessPacket(GAME::NetPacket* packet)
{
    // Only chat packets are handled; every other type is ignored.
    if (packet->GetPacketType() != GAME::PACKET_CHAT)
        return;
    const auto& chat = static_cast<const GAME::ChatPacket&>(*packet);
    if (!IsServer()) {
        ++echoed_;
        return;
    }
    // The server sends each client's line back to every client.
    GAME::ChatPacket echo;
    // The fields are copied into a new packet rather than sending the received one on.
    echo.playerName = chat.playerName;
    echo.message = chat.message;
    echo.values = chat.values;
    manager_->SendPacket(echo);
    // served_ is a total over all clients, not a count per client.
    ++served_;
}

void SampleNetPlay::HostDisconnected(int host)
{
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: host %d left after %u lines", host, served_);
    // The server finishes only when host 0 is not the one leaving and at least kLines lines have
    // been echoed in total. On a client, this only logs.
    if (IsServer() && host != 0 && served_ >= kLines) {
        succeeded_ = true;
        done_ = true;
    }
}
