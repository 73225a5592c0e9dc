#pragma once

#include "online/SocketHandle.h"

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Tools {

// A client that queries a reporting game server on 127.0.0.1 the way the server browser does,
// or sends whatever a test scripts. Polled in turn with the server; one thread.
class QueryClient {
public:
    // The keys of one type a query asks for.
    struct KeyList {
        int count = 0;
        std::vector<unsigned char> ids;

        static KeyList None() { return {}; }
        static KeyList All() { return {0xFF, {}}; }
        static KeyList Listed(std::vector<unsigned char> listed)
        {
            return {static_cast<int>(listed.size()), std::move(listed)};
        }
    };

    struct Datagram {
        sockaddr_in from{};
        std::string bytes;
    };

    QueryClient();

    bool IsOpen() const { return socket_.IsValid(); }
    int Port() const { return socket_.GetLocalPort(); }

    void Send(const sockaddr_in& to, const std::string& bytes);
    // FE FD 02, the key and the body.
    void SendEcho(const sockaddr_in& to, std::uint32_t key, const std::string& body);
    // FE FD 09 and the key.
    void SendVerification(const sockaddr_in& to, std::uint32_t key);
    // FE FD 00, the key, the token when given, the three key lists and the option byte when given.
    void SendQuery(const sockaddr_in& to, std::uint32_t key, std::optional<std::uint32_t> token, const KeyList& server,
                   const KeyList& players, const KeyList& teams, std::optional<unsigned char> options = std::nullopt);

    // Every datagram waiting, in arrival order.
    std::vector<Datagram> Receive();

    // The bytes of a query (for tests that cut or alter them).
    static std::string QueryBytes(std::uint32_t key, std::optional<std::uint32_t> token, const KeyList& server,
                                  const KeyList& players, const KeyList& teams,
                                  std::optional<unsigned char> options = std::nullopt);

private:
    SocketHandle socket_;
};

} // namespace GAME::Tools
