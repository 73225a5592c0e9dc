#pragma once

#include "OnlineServers/GameKeys.h"
#include "OnlineServers/ReportedServerTable.h"

#include "online/SocketHandle.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Tools {

class AvailabilityServer;

// The project's reporting master on 127.0.0.1: it takes game servers' heartbeats into the shared
// table, challenges each new server and checks its answer with the game's key, records
// keep-alives and acknowledgements, and relays client messages (resending until acknowledged).
// A server not yet verified is challenged again when it waits for a challenge, or, when its
// heartbeats or keep-alives show it lost the last one, at most every kRechallengeMs; a server
// not heard from for the expiry leaves the table (and so the lists). Its socket's buffer holds a
// burst of a few thousand heartbeats. Scripted modes make it hostile for tests. Polled in turn
// with the servers it serves; one thread.
class ReportingMaster {
public:
    enum class Mode {
        Normal,
        Silent,   // never sends a challenge
        WrongKey, // challenges and messages carry another instance key
        Error,    // answers a server waiting for its challenge with an error message
    };

    static constexpr std::uint32_t kRechallengeMs = 10000;

    struct Settings {
        int port = 0; // 0: a free port
        GameKeys games;
        unsigned char options = 0x80; // sent with the challenge: 0x80 turns query verification on
        Mode mode = Mode::Normal;
        int errorCode = 1;
        std::string errorText = "The master is closed.";
        // Servers send something at least every 20 s (a keep-alive when nothing else).
        std::uint32_t expiryMs = 90000;
        int receiveBufferBytes = 4 * 1024 * 1024;
        bool keepLog = true; // every datagram received, for tests (a long run turns it off)
    };

    // One datagram the master received.
    struct Received {
        std::uint32_t time = 0;
        sockaddr_in from{};
        std::string bytes;
    };

    ReportingMaster(ReportedServerTable& table, Settings settings);

    bool IsOpen() const { return socket_.IsValid(); }
    int Port() const { return socket_.GetLocalPort(); }
    void SetMode(Mode mode) { settings_.mode = mode; }
    void SetOptions(unsigned char options) { settings_.options = options; }
    // Availability probes (09 00 00 00 00 name) that reach this port go to that server (not
    // owned), for the two services sharing one port as they do by default.
    void ShareWith(AvailabilityServer* availability) { availability_ = availability; }

    // Handles every waiting datagram and resends unacknowledged messages.
    void Poll();

    // Scripted sends to a server of the table (with its instance key unless the mode says
    // otherwise, or with `key` when given).
    void SendChallenge(const ReportedServer& server, const std::string& text, const unsigned char* key = nullptr);
    void SendError(const ReportedServer& server, int code, const std::string& text, const unsigned char* key = nullptr);
    // Relays a message with a new message key (resent every second until acknowledged, five
    // times at most); returns the key.
    std::uint32_t RelayMessage(const ReportedServer& server, const std::string& payload);
    // Sends a message with a chosen key once.
    void SendMessage(const ReportedServer& server, std::uint32_t messageKey, const std::string& payload,
                     const unsigned char* key = nullptr);
    void SendRaw(const sockaddr_in& to, const std::string& bytes);

    const std::vector<Received>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Message keys acknowledged so far, in order (repeats included).
    const std::vector<std::uint32_t>& Acknowledged() const { return acknowledged_; }
    int PendingRelays() const { return static_cast<int>(relays_.size()); }

private:
    struct Relay {
        sockaddr_in to{};
        unsigned char key[4] = {};
        std::uint32_t messageKey = 0;
        std::string payload;
        std::uint32_t lastSend = 0;
        int sends = 0;
    };

    void Handle(const std::string& datagram, const sockaddr_in& from);
    void HandleHeartbeat(const std::string& datagram, const sockaddr_in& from);
    void HandleChallengeResponse(const std::string& datagram, const sockaddr_in& from);
    void Challenge(ReportedServer& server);
    // Challenges an unverified server again when its last challenge is long enough ago.
    void RechallengeIfLost(ReportedServer& server);
    std::string Packet(unsigned char type, const unsigned char* key) const;
    void SendRelay(Relay& relay);

    ReportedServerTable& table_;
    AvailabilityServer* availability_ = nullptr; // not owned
    Settings settings_;
    SocketHandle socket_;
    std::vector<Received> log_;
    std::vector<std::uint32_t> acknowledged_;
    std::vector<Relay> relays_;
    std::uint32_t nextMessageKey_ = 1;
    std::uint32_t challengeCount_ = 0;
};

} // namespace GAME::Tools
