#pragma once

#include "net/NetworkControllerBase.h"

#include <cstdint>
#include <string>

namespace GAME {
class ConnectionManager;
class Engine;
} // namespace GAME

// Network play of the sample host, on the LAN or through the project's online servers. The server
// hosts a game on a free port and sends every chat line it gets back to all clients. On the LAN
// it writes the port to a file for the client, which finds the server with a LAN query on
// loopback; on the Internet both read the online servers' addresses from a file (what the
// OnlineServers program prints) and the game's secret key from SAMPLE_ONLINE_KEY, the server
// reports its game to the master and the client lists it and joins it the way the list says
// (through NAT negotiation when the servers list it as behind a NAT); an Internet client first
// checks for a patch when the servers serve the version service over https. The client connects, says
// it is ready and sends a chat line every frame; it is done once enough lines came back. The
// server is done once a client that exchanged lines has left. Main thread.
class SampleNetPlay : public GAME::NetworkControllerBase {
public:
    enum class Role { Server, Client, InternetServer, InternetClient };

    // Lines a client exchanges before it leaves.
    static constexpr std::uint32_t kLines = 20;
    // An Internet client asks the master for the list again this often until the server is on it.
    static constexpr int kListIntervalMs = 1000;

    // `file`: the port file on the LAN, the online servers' addresses on the Internet.
    SampleNetPlay(GAME::Engine& engine, Role role, std::string file);
    ~SampleNetPlay() override;

    // Starts the network mode; false (logged) when it cannot.
    bool Start();
    // After each engine frame.
    void Frame();
    bool IsDone() const { return done_; }
    bool Succeeded() const { return succeeded_; }

    void ProcessPacket(GAME::NetPacket* packet) override;
    void HostDisconnected(int host) override;
    void AddEntity(int, GAME::Entity*) override {}
    void RemoveEntities(int, const std::vector<GAME::Entity*>&) override {}

private:
    bool IsServer() const { return role_ == Role::Server || role_ == Role::InternetServer; }
    bool StartServer();
    bool StartInternet();
    void ClientFrame();
    // Until the client is connected: finds the server and starts the attempt.
    void JoinLan();
    void JoinInternet();
    // The version check over https, which answers in a later frame; false while it waits, and
    // (logged, the run over) when it cannot be asked.
    bool CheckForPatch();
    bool ReadPort();

    GAME::Engine& engine_;
    Role role_;
    std::string portFile_;
    GAME::ConnectionManager* manager_ = nullptr;
    int port_ = 0;
    bool checkForPatch_ = false;
    bool patchCheckAsked_ = false;
    bool connecting_ = false;
    int lastListRequest_ = 0;
    bool ready_ = false;
    std::uint32_t sent_ = 0;
    std::uint32_t echoed_ = 0;
    std::uint32_t served_ = 0;
    bool done_ = false;
    bool succeeded_ = false;
};
