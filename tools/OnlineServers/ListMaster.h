#pragma once

#include "OnlineServers/GameKeys.h"
#include "OnlineServers/ListFilter.h"
#include "OnlineServers/ReportedServerTable.h"

#include "online/SocketHandle.h"
#include "online/browser/ListStreamCipher.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Tools {

class ReportingMaster;

// The project's list master on 127.0.0.1 (TCP): it lists the verified servers of the shared table
// that report the asked game and pass the request's filter, enciphers the stream with the game's
// key, pushes later changes (new or changed servers, deletions) to the clients that stay,
// answers a client's request for one server's keys and relays client messages (NAT cookies)
// through the reporting master. A bad filter or an unknown game gets "Query Error: ..." and the
// connection closes. Tests can script the plain stream of a reply and dribble it in small pieces.
// Polled in turn with the browser; one thread.
class ListMaster {
public:
    struct Request {
        std::uint32_t gameVersion = 0;
        std::string queryGame;
        std::string engineGame;
        unsigned char challenge[8] = {};
        bool challengeFollowsRule = false;
        std::string filter;
        std::string keyList;
        std::uint32_t options = 0;
        std::uint32_t limit = 0;
    };
    // The plain bytes of a reply after the header (the master enciphers them).
    using Script = std::function<std::string(const Request&)>;

    struct Settings {
        int port = 0;
        GameKeys games;
        std::uint16_t backendOptions = 0x80;
        bool push = true;
    };

    ListMaster(ReportedServerTable& table, ReportingMaster* relay, Settings settings);
    ~ListMaster();
    ListMaster(const ListMaster&) = delete;
    ListMaster& operator=(const ListMaster&) = delete;

    bool IsOpen() const { return listener_.IsValid(); }
    int Port() const { return listener_.GetLocalPort(); }

    void Poll();

    void SetScript(Script script) { script_ = std::move(script); }
    // Bytes sent to a client a poll (0: as many as the socket takes).
    void SetChunkSize(std::size_t bytes) { chunk_ = bytes; }
    // Enciphered, continuing a client's stream; or as they are.
    void SendPlain(int client, const std::string& plain);
    void SendRaw(int client, const std::string& bytes);
    // A keep-alive message (type 3) with the body to every client that was answered.
    void SendKeepAlive(const std::string& body);
    void DropClients();

    int ClientCount() const { return static_cast<int>(clients_.size()); }
    const std::vector<Request>& Requests() const { return requests_; }
    // Keep-alive messages that came back, whole.
    const std::vector<std::string>& Echoes() const { return echoes_; }
    // Key requests and relay requests, as (type, bytes after the type).
    const std::vector<std::pair<int, std::string>>& ClientMessages() const { return messages_; }

    // Whether the 8 characters follow the client challenge's parity rule.
    static bool ChallengeFollowsRule(const unsigned char challenge[8]);

private:
    struct Client;

    void Accept();
    void Read(Client& client);
    void HandleRequest(Client& client);
    void HandleMessage(Client& client, unsigned char type, const std::string& body);
    std::string Listing(Client& client);
    void Push(Client& client);
    void QueryError(Client& client, const std::string& text);
    void Write(Client& client);
    // Continues the client's cipher stream.
    void Encipher(Client& client, const std::string& plain);
    bool Lists(const Client& client, const ReportedServer& server) const;
    std::string EntryFor(const Client& client, const ReportedServer& server, bool inlineOnly) const;

    ReportedServerTable& table_;
    ReportingMaster* relay_; // not owned
    Settings settings_;
    SocketHandle listener_;
    std::vector<std::unique_ptr<Client>> clients_;
    Script script_;
    std::size_t chunk_ = 0;
    std::vector<Request> requests_;
    std::vector<std::string> echoes_;
    std::vector<std::pair<int, std::string>> messages_;
    std::uint32_t challengeSerial_ = 0;
};

} // namespace GAME::Tools
