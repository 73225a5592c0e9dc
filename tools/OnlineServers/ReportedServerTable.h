#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GAME::Tools {

// One game server as the project's reporting master knows it from its heartbeats.
struct ReportedServer {
    sockaddr_in address{};          // where its heartbeats come from: its public address
    unsigned char instanceKey[4] = {};
    std::string gameName;
    std::string challenge;          // the text last sent, without its NUL
    bool verified = false;          // answered the challenge with the game's key
    std::uint32_t lastChallenge = 0; // when the last challenge went, on the engine's tick count
    std::uint32_t lastHeard = 0;    // the engine's tick count
    // Every pair of the last full heartbeat in order ("localip0", "localport", "natneg",
    // "gamename", then the server keys), and its player and team sections.
    std::vector<std::pair<std::string, std::string>> pairs;
    struct Section {
        std::vector<std::string> keys;
        std::vector<std::vector<std::string>> rows; // one row of values per player or team
    };
    Section players;
    Section teams;
    std::uint64_t revision = 0; // grows with every change that a list would show

    // The value of a pair, or null.
    const std::string* Find(const std::string& key) const;
};

// The servers that report to the project's master: one table shared by the reporting master,
// which fills it, and the list master, which lists it. One thread.
class ReportedServerTable {
public:
    ReportedServer* Find(const sockaddr_in& address);
    const ReportedServer* Find(const sockaddr_in& address) const;
    ReportedServer& Add(const sockaddr_in& address);
    void Remove(const sockaddr_in& address);
    // Removes the servers not heard from for longer than `expiryMs`; how many went.
    int Expire(std::uint32_t now, std::uint32_t expiryMs);
    void Clear() { servers_.clear(); }

    // Marks a server as changed for the lists that show it.
    void Touch(ReportedServer& server) { server.revision = ++revision_; }
    std::uint64_t Revision() const { return revision_; }

    const std::vector<ReportedServer>& Servers() const { return servers_; }
    std::vector<ReportedServer>& Servers() { return servers_; }

private:
    std::vector<ReportedServer> servers_;
    std::uint64_t revision_ = 0;
};

} // namespace GAME::Tools
