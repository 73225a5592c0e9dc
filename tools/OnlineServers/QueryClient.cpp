/*
 * Sends query-protocol datagrams from one UDP socket bound to a free loopback port and collects
 * the replies. Every request starts with FE FD, a type byte and a four-byte key written high byte
 * first. QueryBytes assembles a complete query so tests can cut or alter it, and SendQuery just
 * sends those bytes. Receive reads until the socket reports nothing more.
 */
#include "OnlineServers/QueryClient.h"

#include <arpa/inet.h>

namespace GAME::Tools {

namespace {

void AppendBigEndian32(std::string& bytes, std::uint32_t value)
{
    // High byte first whatever the host order: 0x01020304 gives 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}

std::string Header(unsigned char type, std::uint32_t key)
{
    std::string bytes = "\xFE\xFD";
    bytes += static_cast<char>(type);
    AppendBigEndian32(bytes, key);
    return bytes;
}

void AppendKeyList(std::string& bytes, const QueryClient::KeyList& keys)
{
    // The count is one byte: All sends FF with no ids after it, None sends 00, and a Listed count
    // above 255 wraps.
    bytes += static_cast<char>(keys.count);
    for (const unsigned char id : keys.ids)
        bytes += static_cast<char>(id);
}

} // namespace

QueryClient::QueryClient() : socket_(SocketHandle::OpenUdp())
{
    // A failed bind closes the socket, so IsOpen reports false.
    if (!socket_.Bind(htonl(INADDR_LOOPBACK), 0))
        socket_.Close();
}

void QueryClient::Send(const sockaddr_in& to, const std::string& bytes)
{
    socket_.SendTo(bytes.data(), bytes.size(), to);
}

void QueryClient::SendEcho(const sockaddr_in& to, std::uint32_t key, const std::string& body)
{
    Send(to, Header(0x02, key) + body);
}

void QueryClient::SendVerification(const sockaddr_in& to, std::uint32_t key)
{
    Send(to, Header(0x09, key));
}

std::string QueryClient::QueryBytes(std::uint32_t key, std::optional<std::uint32_t> token, const KeyList& server,
                                    const KeyList& players, const KeyList& teams, std::optional<unsigned char> options)
{
    std::string bytes = Header(0x00, key);
    // A given token sits between the key and the key lists; without one, the lists follow the key
    // directly.
    if (token)
        AppendBigEndian32(bytes, *token);
    AppendKeyList(bytes, server);
    AppendKeyList(bytes, players);
    AppendKeyList(bytes, teams);
    if (options)
        bytes += static_cast<char>(*options);
    return bytes;
}

void QueryClient::SendQuery(const sockaddr_in& to, std::uint32_t key, std::optional<std::uint32_t> token,
                            const KeyList& server, const KeyList& players, const KeyList& teams,
                            std::optional<unsigned char> options)
{
    Send(to, QueryBytes(key, token, server, players, teams, options));
}

std::vector<QueryClient::Datagram> QueryClient::Receive()
{
    std::vector<Datagram> received;
    char buffer[2048];
    for (;;) {
        Datagram datagram;
        const int length = socket_.ReceiveFrom(buffer, sizeof buffer, datagram.from);
        // Stops at the first negative length and returns what arrived before it, in order; an
        // empty vector means nothing was waiting.
        if (length < 0)
            break;
        datagram.bytes.assign(buffer, static_cast<std::size_t>(length));
        received.push_back(std::move(datagram));
    }
    return received;
}

} // namespace GAME::Tools
