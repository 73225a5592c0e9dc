#pragma once

#include "support/EmulatedPath.h"

#include <enet/enet.h>

#include <chrono>
#include <memory>

namespace GAME::Bench {

// A server and a client ENet host on 127.0.0.1, one peer and one channel each, connected: the
// ENet side of a link benchmark. With a path shape the client reaches the server through such a
// path, which the pair holds. Both peers get ENet's peer time-out of `peerTimeoutMs`, so that
// the benchmark rather than ENet decides when a run has taken too long. A handshake that has not
// finished within kConnectTime (and 30 one-way delays of the path) leaves the pair not connected.
// The client's peer is reset and both hosts destroyed with the pair. Call enet_initialize first;
// the benchmark's thread only.
class EnetLoopbackPair {
public:
    // Loopback answers at once: a handshake this slow has failed.
    static constexpr std::chrono::seconds kConnectTime{5};

    explicit EnetLoopbackPair(enet_uint32 peerTimeoutMs, const TestSupport::EmulatedPath::Shape* path = nullptr)
    {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        server_ = enet_host_create(&address, 1, 1, 0, 0);
        // A path needs the client's port before it connects: it binds at once.
        ENetAddress clientAddress = address;
        client_ = enet_host_create(path != nullptr ? &clientAddress : nullptr, 1, 1, 0, 0);
        if (server_ == nullptr || client_ == nullptr)
            return;
        enet_socket_get_address(server_->socket, &address);
        enet_address_set_host(&address, "127.0.0.1");
        auto connectTime = std::chrono::steady_clock::duration(kConnectTime);
        if (path != nullptr) {
            enet_socket_get_address(client_->socket, &clientAddress);
            path_ = std::make_unique<TestSupport::EmulatedPath>(*path, clientAddress.port, address.port);
            if (!path_->IsOpen())
                return;
            address.port = path_->PortForA();
            connectTime += 30 * path->oneWayDelay;
        }
        peer_ = enet_host_connect(client_, &address, 1, 0);
        if (peer_ == nullptr)
            return;
        const auto deadline = std::chrono::steady_clock::now() + connectTime;
        ENetEvent event;
        bool clientConnected = false;
        bool serverConnected = false;
        while (!clientConnected || !serverConnected) {
            if (std::chrono::steady_clock::now() >= deadline) {
                enet_peer_reset(peer_);
                peer_ = nullptr;
                return;
            }
            if (enet_host_service(client_, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                clientConnected = true;
            if (enet_host_service(server_, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                serverConnected = true;
                enet_peer_timeout(event.peer, 0, peerTimeoutMs, peerTimeoutMs);
            }
        }
        enet_peer_timeout(peer_, 0, peerTimeoutMs, peerTimeoutMs);
    }
    ~EnetLoopbackPair()
    {
        if (peer_ != nullptr)
            enet_peer_reset(peer_);
        path_.reset();
        if (client_ != nullptr)
            enet_host_destroy(client_);
        if (server_ != nullptr)
            enet_host_destroy(server_);
    }
    EnetLoopbackPair(const EnetLoopbackPair&) = delete;
    EnetLoopbackPair& operator=(const EnetLoopbackPair&) = delete;

    // Whether both hosts were made and connected; nothing else holds when not.
    bool Connected() const { return peer_ != nullptr; }
    ENetHost* Server() const { return server_; }
    ENetHost* Client() const { return client_; }
    // The client's peer: where the client sends.
    ENetPeer* Peer() const { return peer_; }
    // The path between them; null on loopback.
    const TestSupport::EmulatedPath* Path() const { return path_.get(); }

private:
    ENetHost* server_ = nullptr;
    ENetHost* client_ = nullptr;
    std::unique_ptr<TestSupport::EmulatedPath> path_;
    ENetPeer* peer_ = nullptr;
};

} // namespace GAME::Bench
