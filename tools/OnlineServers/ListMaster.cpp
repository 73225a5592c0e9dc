/*
 * Serves browser list requests over TCP. Each poll accepts connections, drains their sockets and
 * splits the input into length-prefixed frames; the first frame is the list request and later ones
 * are client messages, and pending output is written last. A request picks a game key, parses its
 * filter and keys a per-client ListStreamCipher from both challenges. Everything after the clear
 * header goes through Encipher, so enciphered sends must keep stream order. Each client's shown
 * map records the revision of every server it was sent, and Push compares that against the shared
 * table to send additions, changes and removals.
 */
#include "OnlineServers/ListMaster.h"

#include "OnlineServers/ListStreamWriter.h"
#include "OnlineServers/ReportingMaster.h"
#include "OnlineServers/WireReader.h"

#include "online/PlatformSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace GAME::Tools {

// Per-connection state: in holds unframed input and out holds bytes not yet sent. answered flips
// once the first frame is taken as the request, and listed flips once a full listing was built,
// which is what enables Push.
struct ListMaster::Client {
    SocketHandle socket;
    sockaddr_in address{};
    std::string in;
    std::string out;
    ListStreamCipher cipher;
    bool answered = false;
    bool listed = false;
    bool closeAfterSend = false;
    Request request;
    ListFilter filter;
    std::vector<std::string> keys;
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint64_t> shown; // address, port: revision
};

namespace {

// Splits on backslashes and drops empty pieces, so a list like \hostname\numplayers gives hostname
// and numplayers; an empty list gives none.
std::vector<std::string> SplitKeys(const std::string& keyList)
{
    std::vector<std::string> keys;
    std::size_t at = 0;
    while (at < keyList.size()) {
        const std::size_t end = keyList.find('\\', at);
        const std::string key = keyList.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!key.empty())
            keys.push_back(key);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return keys;
}

// Decodes the frame field by field: a big-endian length, three fixed bytes that must match, four
// version bytes, the query and engine game names, an 8-byte challenge, the filter and key list,
// then big-endian options. Any short or mismatched field fails the request.
bool ReadRequest(const std::string& bytes, ListMaster::Request& request)
{
    WireReader reader(bytes);
    std::uint16_t length = 0;
    std::string_view fixed;
    std::string_view version;
    std::string_view challenge;
    if (!reader.BigEndian16(length) || !reader.Bytes(3, fixed) || fixed != std::string_view("\x00\x01\x03", 3) ||
        !reader.Bytes(4, version) || !reader.CString(request.queryGame) || !reader.CString(request.engineGame) ||
        !reader.Bytes(8, challenge) || !reader.CString(request.filter) || !reader.CString(request.keyList) ||
        !reader.BigEndian32(request.options))
        return false;
    // The version bytes are little-endian: 01 00 00 00 gives 1.
    for (int i = 3; i >= 0; --i)
        request.gameVersion = (request.gameVersion << 8) | static_cast<unsigned char>(version[static_cast<std::size_t>(i)]);
    std::memcpy(request.challenge, challenge.data(), 8);
    std::string_view extra;
    // Option bit 0x08 carries four more bytes, which are skipped; bit 0x80 carries a little-endian
    // limit, read the same way as the version.
    if ((request.options & 0x08) != 0 && !reader.Bytes(4, extra))
        return false;
    if ((request.options & 0x80) != 0) {
        if (!reader.Bytes(4, extra))
            return false;
        for (int i = 3; i >= 0; --i)
            request.limit = (request.limit << 8) | static_cast<unsigned char>(extra[static_cast<std::size_t>(i)]);
    }
    return true;
}

} // namespace

// Every byte must lie in '!'..'~'. From the second byte on, a running parity is flipped by the low
// bits of the index, the previous byte and the first byte, and by two comparisons; each byte's low
// bit must equal it. With first byte 'A', position 1 adds (1^'A'^'A')&1 = 1, plus 0 for 'A' < 'A'
// and 1 for 'A' < 'O', so the parity is 0 and the second byte must be even.
bool ListMaster::ChallengeFollowsRule(const unsigned char challenge[8])
{
    const unsigned char first = challenge[0];
    int parity = 0;
    for (int i = 0; i < 8; ++i) {
        if (challenge[i] < '!' || challenge[i] > '~')
            return false;
        if (i == 0)
            continue;
        const unsigned char previous = challenge[i - 1];
        parity ^= ((i ^ previous ^ first) & 1) ^ (previous < first ? 1 : 0) ^ (first < 'O' ? 1 : 0);
        if ((challenge[i] & 1) != parity)
            return false;
    }
    return true;
}

// Binds only to loopback. SO_REUSEADDR lets the port be bound again while old connections linger
// in TIME_WAIT. A failed bind or listen closes the listener, which IsOpen reports.
ListMaster::ListMaster(ReportedServerTable& table, ReportingMaster* relay, Settings settings)
    : table_(table), relay_(relay), settings_(std::move(settings)), listener_(SocketHandle::OpenTcp())
{
    const int reuse = 1;
    setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (!listener_.Bind(htonl(INADDR_LOOPBACK), settings_.port) || listen(listener_.Get(), 16) != 0)
        listener_.Close();
}

ListMaster::~ListMaster() = default;

void ListMaster::DropClients()
{
    clients_.clear();
}

// Each client is read (which may queue a listing or replies), then pushed to, then written, so
// output queued this poll goes out this poll. Push waits for a built listing and is off while a
// script supplies replies. Closed clients are removed only after the loop, which keeps the
// iteration valid.
void ListMaster::Poll()
{
    Accept();
    for (auto& client : clients_) {
        Read(*client);
        if (client->listed && settings_.push && !script_)
            Push(*client);
        Write(*client);
    }
    std::erase_if(clients_, [](const std::unique_ptr<Client>& client) { return !client->socket.IsValid(); });
}

// Accepts every pending connection and stops at the first accept4 failure. New sockets are
// non-blocking, so Read and Write do not stall the poll.
void ListMaster::Accept()
{
    for (;;) {
        auto client = std::make_unique<Client>();
        socklen_t length = sizeof client->address;
        const int descriptor = accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&client->address), &length,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            return;
        client->socket = SocketHandle(descriptor);
        clients_.push_back(std::move(client));
    }
}

void ListMaster::Read(Client& client)
{
    char buffer[4096];
    for (;;) {
        // Drains the socket until it would block. A return of 0 (peer closed) or any other error
        // closes the client and discards unread input.
        const ssize_t got = recv(client.socket.Get(), buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            client.socket.Close();
            return;
        }
        if (got < 0)
            break;
        client.in.append(buffer, static_cast<std::size_t>(got));
    }
    // The request, then messages: each begins with its length.
    while (client.in.size() >= 2 && client.socket.IsValid()) {
        // The big-endian length counts its own two bytes and the type byte, so 00 05 plus three
        // more bytes is one frame of type whole[2] with a two-byte body. A length under 3 cannot
        // hold a type and closes the connection.
        const std::size_t length = (static_cast<unsigned char>(client.in[0]) << 8) | static_cast<unsigned char>(client.in[1]);
        if (length < 3) {
            client.socket.Close();
            return;
        }
        // An incomplete frame waits in in for the next poll.
        if (client.in.size() < length)
            return;
        const std::string whole = client.in.substr(0, length);
        client.in.erase(0, length);
        // Only the first frame is the request; a malformed one closes the connection without any
        // reply.
        if (!client.answered) {
            if (!ReadRequest(whole, client.request)) {
                client.socket.Close();
                return;
            }
            HandleRequest(client);
        } else {
            HandleMessage(client, static_cast<unsigned char>(whole[2]), whole.substr(3));
        }
    }
}

// The error text goes out unenciphered and without a header, and the connection closes once it is
// written.
void ListMaster::QueryError(Client& client, const std::string& text)
{
    client.out += "Query Error: " + text;
    client.closeAfterSend = true;
}

// Every parsed request is logged, including one rejected below. answered is set before the checks,
// so later frames count as messages.
void ListMaster::HandleRequest(Client& client)
{
    Request& request = client.request;
    request.challengeFollowsRule = ChallengeFollowsRule(request.challenge);
    requests_.push_back(request);
    client.answered = true;
    const auto game = settings_.games.find(request.queryGame);
    if (game == settings_.games.end()) {
        QueryError(client, "unknown game '" + request.queryGame + "'");
        return;
    }
    std::string error;
    if (!client.filter.Parse(request.filter, error)) {
        QueryError(client, error);
        return;
    }
    // The header in clear: L = 3, the backend options, and a server challenge of our own.
    std::string serverChallenge;
    // Six challenge bytes come from the top byte of a per-master serial stepped by multiplication,
    // so successive connections get different challenges.
    for (std::uint32_t serial = ++challengeSerial_ * 2654435761u, i = 0; i < 6; ++i, serial = serial * 33 + 7)
        serverChallenge += static_cast<char>(serial >> 24);
    // The header is appended to out before Encipher, so it stays in clear. The cipher is keyed
    // from the client challenge, these six bytes and the game's key.
    std::string header;
    header += static_cast<char>(3 ^ 0xEC);
    header += static_cast<char>(settings_.backendOptions >> 8);
    header += static_cast<char>(settings_.backendOptions & 0xFF);
    header += '\0';
    header += static_cast<char>(serverChallenge.size() ^ 0xEA);
    header += serverChallenge;
    client.cipher.KeyFromChallenges(request.challenge, reinterpret_cast<const unsigned char*>(serverChallenge.data()),
                                    serverChallenge.size(), game->second.c_str());
    client.out += header;
    // A script replaces the listing entirely, so listed stays false and Push never runs for this
    // client.
    Encipher(client, script_ ? script_(request) : Listing(client));
}

// Starts with the client's own address as the socket sees it. Option bit 0x02 stops there, with no
// key list or servers, and leaves listed false. Otherwise each server that Lists accepts is
// written with the request's keys, and its revision is recorded in shown as the baseline Push
// compares against.
std::string ListMaster::Listing(Client& client)
{
    ListStreamWriter stream;
    stream.OwnAddress(client.address.sin_addr.s_addr, 0);
    if ((client.request.options & 0x02) != 0)
        return stream.Bytes();
    client.keys = SplitKeys(client.request.keyList);
    std::vector<std::pair<unsigned char, std::string>> keyList;
    for (const std::string& key : client.keys)
        keyList.emplace_back(0, key);
    stream.KeyList(keyList).FrequentValues({});
    for (const ReportedServer& server : table_.Servers()) {
        if (!Lists(client, server))
            continue;
        stream.Raw(EntryFor(client, server, false));
        client.shown[{server.address.sin_addr.s_addr, server.address.sin_port}] = server.revision;
    }
    stream.End();
    client.listed = true;
    return stream.Bytes();
}

// Push applies the same test to decide which shown servers to remove.
bool ListMaster::Lists(const Client& client, const ReportedServer& server) const
{
    return server.verified && server.gameName == client.request.queryGame && client.filter.Matches(server);
}

// Addresses and ports stay in network order as stored. A private address is added only when both
// localip0 and localport exist and localip0 parses as IPv4 that differs from the public address.
// Values follow client.keys in order, and a missing key gives empty text.
std::string ListMaster::EntryFor(const Client& client, const ReportedServer& server, bool inlineOnly) const
{
    ListStreamWriter::Entry entry;
    entry.flags = 0x01 | 0x10 | 0x40;
    entry.address = server.address.sin_addr.s_addr;
    entry.port = server.address.sin_port;
    // The private address when the server reports one that differs from where we see it.
    const std::string* local = server.Find("localip0");
    const std::string* localPort = server.Find("localport");
    std::uint32_t privateAddress = 0;
    if (local != nullptr && localPort != nullptr && inet_pton(AF_INET, local->c_str(), &privateAddress) == 1 &&
        privateAddress != entry.address) {
        entry.flags |= 0x02 | 0x20;
        entry.privateAddress = privateAddress;
        entry.privatePort = htons(static_cast<std::uint16_t>(std::stoi(*localPort)));
    }
    for (const std::string& key : client.keys) {
        const std::string* value = server.Find(key);
        entry.values.emplace_back(0, ListStreamWriter::Value::Text(value != nullptr ? *value : ""));
    }
    return ListStreamWriter::EntryBytes(entry, inlineOnly);
}

// Sends a type 2 entry for each listed server that was never shown or whose revision differs from
// the one shown. It then sends a type 4 removal for each shown server that is gone from the table
// or no longer passes Lists.
void ListMaster::Push(Client& client)
{
    ListStreamWriter messages;
    for (const ReportedServer& server : table_.Servers()) {
        if (!Lists(client, server))
            continue;
        const auto key = std::make_pair(server.address.sin_addr.s_addr, server.address.sin_port);
        const auto shown = client.shown.find(key);
        if (shown != client.shown.end() && shown->second == server.revision)
            continue;
        messages.Message(2, EntryFor(client, server, true));
        client.shown[key] = server.revision;
    }
    for (auto shown = client.shown.begin(); shown != client.shown.end();) {
        const sockaddr_in address = MakeSocketAddress(shown->first.first, ntohs(shown->first.second));
        const ReportedServer* server = table_.Find(address);
        if (server != nullptr && Lists(client, *server)) {
            ++shown;
            continue;
        }
        // The removal body is the 4-byte address and the 2-byte port in network order, as held in
        // the map key.
        std::string body(reinterpret_cast<const char*>(&shown->first.first), 4);
        body.append(reinterpret_cast<const char*>(&shown->first.second), 2);
        messages.Message(4, body);
        // erase returns the next element, so the loop continues without a stale iterator.
        shown = client.shown.erase(shown);
    }
    Encipher(client, messages.Bytes());
}

// Type 3 is a keep-alive echo, stored whole by rebuilding the length prefix: a 2-byte body gives
// length 5. Other types are logged, then need a 6-byte address and port naming a known server;
// shorter bodies and unknown servers get no reply.
void ListMaster::HandleMessage(Client& client, unsigned char type, const std::string& body)
{
    if (type == 3) {
        std::string whole;
        whole += static_cast<char>(((body.size() + 3) >> 8) & 0xFF);
        whole += static_cast<char>((body.size() + 3) & 0xFF);
        whole += static_cast<char>(type);
        echoes_.push_back(whole + body);
        return;
    }
    messages_.emplace_back(type, body);
    if (body.size() < 6)
        return;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::memcpy(&address, body.data(), 4);
    std::memcpy(&port, body.data() + 4, 2);
    const ReportedServer* server = table_.Find(MakeSocketAddress(address, ntohs(port)));
    if (server == nullptr)
        return;
    // Type 2 hands the bytes after the address to the reporting master. With no relay it falls
    // through and gets no reply.
    if (type == 2 && relay_ != nullptr) {
        relay_->RelayMessage(*server, body.substr(6));
        return;
    }
    if (type == 1) {
        // The server's keys: a key list of every key it reports, then its entry.
        client.keys.clear();
        std::vector<std::pair<unsigned char, std::string>> keyList;
        for (const auto& [name, value] : server->pairs) {
            client.keys.push_back(name);
            keyList.emplace_back(0, name);
        }
        ListStreamWriter keys;
        keys.KeyList(keyList);
        ListStreamWriter messages;
        messages.Message(1, keys.Bytes()).Message(2, EntryFor(client, *server, true));
        Encipher(client, messages.Bytes());
    }
}

// The cipher keeps its position, so bytes must be enciphered in the order they are sent; SendRaw
// bypasses the cipher without advancing it.
void ListMaster::Encipher(Client& client, const std::string& plain)
{
    std::string cipher = plain;
    client.cipher.Encrypt(reinterpret_cast<unsigned char*>(cipher.data()), cipher.size());
    client.out += cipher;
}

// Indexes follow clients_, which shifts as clients are accepted and removed. Out-of-range indexes
// are ignored.
void ListMaster::SendPlain(int index, const std::string& plain)
{
    if (index >= 0 && index < ClientCount())
        Encipher(*clients_[static_cast<std::size_t>(index)], plain);
}

void ListMaster::SendRaw(int index, const std::string& bytes)
{
    if (index >= 0 && index < ClientCount())
        clients_[static_cast<std::size_t>(index)]->out += bytes;
}

// Skips clients not yet answered, whose cipher is not keyed, and clients that close after a query
// error.
void ListMaster::SendKeepAlive(const std::string& body)
{
    ListStreamWriter message;
    message.Message(3, body);
    for (int i = 0; i < ClientCount(); ++i) {
        if (clients_[static_cast<std::size_t>(i)]->answered && !clients_[static_cast<std::size_t>(i)]->closeAfterSend)
            SendPlain(i, message.Bytes());
    }
}

// chunk_ caps the bytes sent per poll: with a chunk of 10 and 25 bytes queued, three polls send
// 10, 10 and 5. MSG_NOSIGNAL turns a broken pipe into an error return instead of a signal. A send
// that fails or would block leaves the rest for a later poll.
void ListMaster::Write(Client& client)
{
    if (!client.socket.IsValid())
        return;
    std::size_t budget = chunk_ == 0 ? client.out.size() : std::min(chunk_, client.out.size());
    while (budget > 0) {
        const ssize_t sent = send(client.socket.Get(), client.out.data(), budget, MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        client.out.erase(0, static_cast<std::size_t>(sent));
        budget -= static_cast<std::size_t>(sent);
    }
    // The close waits until all output, such as a query error, has been written.
    if (client.out.empty() && client.closeAfterSend)
        client.socket.Close();
}

} // namespace GAME::Tools
