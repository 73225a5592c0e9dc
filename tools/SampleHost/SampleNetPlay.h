#pragma once

#include "net/NetworkControllerBase.h"

#include <cstdint>
#include <string>

namespace GAME {
class ConnectionManager;
class Engine;
} // namespace GAME

// LAN play of the sample host. The server hosts a game on a free port (written to a file for the
// client to find), answers LAN queries and sends every chat line it gets back to all clients.
// The client reads the port, finds the server with a LAN query on loopback, connects, says it is
// ready and sends a chat line every frame; it is done once enough lines came back. The server is
// done once a client that exchanged lines has left. Main thread.
class SampleNetPlay : public GAME::NetworkControllerBase {
public:
    enum class Role { Server, Client };

    // Lines a client exchanges before it leaves.
    static constexpr std::uint32_t kLines = 20;

    SampleNetPlay(GAME::Engine& engine, Role role, std::string portFile);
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
    void ClientFrame();
    bool ReadPort();

    GAME::Engine& engine_;
    Role role_;
    std::string portFile_;
    GAME::ConnectionManager* manager_ = nullptr;
    int port_ = 0;
    bool connecting_ = false;
    bool ready_ = false;
    std::uint32_t sent_ = 0;
    std::uint32_t echoed_ = 0;
    std::uint32_t served_ = 0;
    bool done_ = false;
    bool succeeded_ = false;
};
