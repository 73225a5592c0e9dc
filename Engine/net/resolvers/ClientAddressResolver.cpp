/*
 * Runs the client side of the control-socket handshake. Start records the server's control
 * address, draws a random tag, makes a new key-exchange session and turns resending on. Update
 * sends a request each second and aborts 15 s after the first one. HandlePacket accepts an ack or
 * reject only if it carries the tag and comes from the recorded address and port. An ack completes
 * the key exchange, connects the link under the shared key and sends the verify packet; a reject
 * or a bad key aborts. Once done_ is set, no further requests are sent and no further answers are
 * handled.
 */
#include "net/resolvers/ClientAddressResolver.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/SecureRandom.h"
#include "core/system/TimeSystem.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/encoding/PrintableText.h"
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/packets/control/ConnectionVerifyPacket.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"

#include <arpa/inet.h>

namespace GAME {

namespace {

// The unsigned subtraction survives a wrap of machine time: from then 2147483547 to now
// -2147482748 gives 1001 ms.
int Elapsed(int now, int then)
{
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

} // namespace

ClientAddressResolver::ClientAddressResolver(ClientConnectionManager& manager, ADDRESS_RESOLVER_TYPE type)
    : manager_(manager), type_(type)
{
}

ClientAddressResolver::~ClientAddressResolver() = default;

// The int argument is ignored.
int ClientAddressResolver::ChooseTag(int)
{
    // The tag is what an acknowledgement must name: nobody off the path may guess it.
    std::uint32_t tag = 0;
    GetSecureRandomBytes(&tag, sizeof tag);
    return static_cast<int>(tag);
}

void ClientAddressResolver::Start(std::uint32_t address, std::uint16_t port, int tag)
{
    serverAddress_ = address;
    serverPort_ = port;
    tag_ = ChooseTag(tag);
    session_ = std::make_unique<DiffieHellmanSession>();
    resending_ = true;
    active_ = true;
    // The resend clock starts at Start, so the first request goes out on the first Update more
    // than 1000 ms later: started at 5000, sent at 6001.
    resendTimer_ = GetMachineTime();
}

void ClientAddressResolver::Update()
{
    const int now = GetMachineTime();
    if (resending_ && Elapsed(now, resendTimer_) > kResendIntervalMs) {
        SendConnectRequest();
        resendTimer_ = now;
    }
    // The abort clock runs only once a request has gone out, and a timeout aborts with an empty
    // reason.
    if (requestSeen_ && !done_ && Elapsed(now, abortTimer_) >= kAbortTimeoutMs) {
        LogMessage(LOG_ERROR, "Timeout while attempting to connect to server, aborting.");
        Abort("");
    }
}

void ClientAddressResolver::NoteRequestSent()
{
    // Only the first request starts the abort clock, so resends never extend the 15 s.
    if (!requestSeen_) {
        requestSeen_ = true;
        abortTimer_ = GetMachineTime();
    }
}

void ClientAddressResolver::SendConnectRequest()
{
    if (done_)
        return;
    NoteRequestSent();
    ServerConnectRequestPacket request;
    // Host id 0 is sent because the server has not assigned one yet.
    request.SetHostID(0);
    FillRequest(request);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    // serverAddress_ is already in network order, so only the port is converted.
    server.sin_addr.s_addr = serverAddress_;
    server.sin_port = htons(serverPort_);
    manager_.SendControlPacket(server, request);
    LogMessage(LOG_INFO, "Sending LAN Server connect request on control socket to %s:%d.",
               NetworkAddressText(serverAddress_).c_str(), static_cast<int>(serverPort_));
}

void ClientAddressResolver::FillRequest(ServerConnectRequestPacket& request) const
{
    request.clientPort = static_cast<std::uint32_t>(manager_.GetServerConnection().GetPort());
    request.clientControlPort = static_cast<std::uint32_t>(manager_.GetListeningPort());
    request.clientAddress = GetOwnAddress();
    request.clientTag = tag_;
    request.addressResolverType = type_;
    // Without an engine, the game fields keep the packet's defaults.
    if (gEngine != nullptr) {
        const GameInfo& game = gEngine->GetGameInfo();
        request.password = game.GetPassword();
        request.version = gEngine->GetVersion();
        request.databaseChecksum = gEngine->GetDatabaseArchiveChecksum();
        game.GetModName(request.modName);
        game.GetLevelName(request.mapName);
        request.playerLevel = static_cast<int>(game.GetPlayerLevel());
    }
    // The key parameters are sent only once Start has made a session.
    if (session_ != nullptr) {
        session_->WriteParameters(request.keyParameters);
        session_->WritePublicKey(request.key);
    }
}

// The sender port is converted with ntohs to compare it against serverPort_, which is kept in host
// order.
bool ClientAddressResolver::IsFromServer(const NetPacket& packet) const
{
    // Answers come from the server's control socket, where the requests went.
    return packet.GetHeader().GetSenderAddress() == serverAddress_ &&
           ntohs(packet.GetHeader().GetSenderPort()) == serverPort_;
}

void ClientAddressResolver::HandlePacket(NetPacket& packet)
{
    if (done_)
        return;
    switch (packet.GetPacketType()) {
    case PACKET_SERVER_CONNECT_ACK: {
        const auto& ack = static_cast<const ServerConnectAckPacket&>(packet);
        // Both the tag and the source must match; anything else is dropped silently.
        if (ack.clientTag == tag_ && IsFromServer(packet))
            HandleAck(ack);
        return;
    }
    case PACKET_SERVER_CONNECT_REJECT: {
        const auto& reject = static_cast<const ServerConnectRejectPacket&>(packet);
        if (reject.clientTag == tag_ && IsFromServer(packet))
            HandleReject(reject);
        return;
    }
    default:
        return;
    }
}

void ClientAddressResolver::HandleAck(const ServerConnectAckPacket& ack)
{
    const std::string server = NetworkAddressText(serverAddress_);
    std::vector<unsigned char> secret;
    // The shared key is computed first, so a bad key aborts before any host id is assigned or the
    // link is touched.
    if (session_ == nullptr || !session_->ComputeSharedKey(ack.key.data(), ack.key.size(), secret)) {
        LogMessage(LOG_ERROR, "Connection Rejected.  Reason: the server's key cannot be used");
        Abort("NetworkProblem");
        return;
    }
    LogMessage(LOG_INFO, "Received Server Connect Ack Packet from %s:%d", server.c_str(), static_cast<int>(serverPort_));
    LogMessage(LOG_INFO, "Client is assigned hostID %d", static_cast<int>(ack.clientHostId));
    manager_.AssignLocalHostID(static_cast<int>(ack.clientHostId));
    NetworkConnection& link = manager_.GetServerConnection();
    // ack.serverPort is converted to network order with htons, while ack.serverAddress is passed
    // on as it is.
    link.Connect(static_cast<unsigned long>(ack.serverAddress), htons(static_cast<std::uint16_t>(ack.serverPort)));
    // The key is on the link before the verify packet is sent, so the verify travels under it.
    link.AddSessionKey(secret);
    LogMessage(LOG_INFO, "Setting key:");
    manager_.SetConnectedToServer(true);
    // Resending stops here; done_ is set last and turns away later acks or rejects, including
    // duplicates answering earlier resends.
    resending_ = false;
    ConnectionVerifyPacket verify;
    verify.clientTag = tag_;
    verify.clientAddress = GetOwnAddress();
    manager_.SendPacketToServer(verify);
    LogMessage(LOG_WARNING, "Sending ConnectionVerifyPacket to server.");
    done_ = true;
}

void ClientAddressResolver::HandleReject(const ServerConnectRejectPacket& reject)
{
    // The reason comes off the wire, so it goes through PrintableText before it is logged.
    LogMessage(LOG_INFO, "Connection Rejected.  Reason: %s", PrintableText(reject.reason).c_str());
    Abort(reject.reason);
}

// The manager hears the reason before the disconnect. done_ stops both resending and a second
// timeout abort.
void ClientAddressResolver::Abort(const std::string& reason)
{
    manager_.ConnectionAttemptAborted(reason);
    done_ = true;
    resending_ = false;
    manager_.DisconnectFromServer();
}

void ClientAddressResolver::Reset()
{
    NetworkAddressResolver::Reset();
    // Only the newest session key is kept on the server link, and the tag is cleared.
    manager_.GetServerConnection().KeepNewestSessionKey();
    LogMessage(LOG_WARNING, "Cleaning connection session key list.");
    tag_ = 0;
}

} // namespace GAME
