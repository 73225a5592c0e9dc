/*
 * Answers a client's connect request over a host that already exists, found by the tag Start
 * stores. HandlePacket takes requests carrying that tag and runs the base admission checks. On the
 * first admitted request it makes the server's key pair and keeps the client's key in pending_.
 * Update, once the manager grants a key-exchange step, computes the shared secret and sends the
 * acknowledgement through FinishKeyExchange. Repeats before that are held back, and repeats after
 * it are answered again by SendAck. The base Update still ends the resolver when the host
 * disappears or the expiry runs out.
 */
#include "net/resolvers/NatNegotiatedServerAddressResolver.h"

#include "core/system/Log.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"

#include <arpa/inet.h>

namespace GAME {

NatNegotiatedServerAddressResolver::NatNegotiatedServerAddressResolver(ServerConnectionManager& manager)
    : ServerAddressResolver(manager, ADDRESS_RESOLVER_NAT_NEGOTIATED)
{
}

// Address and port are ignored; active_ is set here, but requestSeen_ stays false, so the base
// expiry clock starts only with the first request.
void NatNegotiatedServerAddressResolver::Start(std::uint32_t, std::uint16_t, int tag)
{
    SetTag(tag);
    active_ = true;
}

std::uint32_t NatNegotiatedServerAddressResolver::GetOwnAddress() const
{
    // The manager's public IP, not the local one, is what SendAck puts in serverAddress.
    return manager_.GetPublicIP();
}

bool NatNegotiatedServerAddressResolver::IsForPacket(const NetPacket& packet) const
{
    return packet.GetPacketType() == PACKET_SERVER_CONNECT_REQUEST &&
           static_cast<const ServerConnectRequestPacket&>(packet).clientTag == GetTag();
}

// Logged plainly at info level, not through the manager's LogRefusal as the base version does.
void NatNegotiatedServerAddressResolver::LogVersionMismatch(const sockaddr_in&, const std::string& stated, int port) const
{
    LogMessage(LOG_INFO, "Rejected connection from client %s:%d: Version mismatch.", stated.c_str(), port);
}

void NatNegotiatedServerAddressResolver::Reject(const ServerConnectRequestPacket& request, const sockaddr_in&,
                                                const std::string& reason)
{
    ServerConnectRejectPacket reject;
    reject.SetHostID(manager_.GetLocalHostID());
    reject.clientTag = request.clientTag;
    reject.reason = reason;
    // With no host for the tag the rejection is not sent at all, yet the resolver still ends.
    if (const NetworkHostEntry* host = manager_.GetHostTable().FindByTag(GetTag()))
        manager_.SendHandshakeToHost(reject, host->GetHostId());
    done_ = true;
}

void NatNegotiatedServerAddressResolver::HandlePacket(NetPacket& packet)
{
    if (done_ || !IsForPacket(packet))
        return;
    const auto& request = static_cast<const ServerConnectRequestPacket&>(packet);
    // The first request starts the base expiry clock used by Update.
    if (NoteFirstRequest())
        LogMessage(LOG_INFO, "Got ServerConnectRequestPacket");
    // A request whose host is gone is dropped before the checks; the base Update then ends the
    // resolver on its next call.
    NetworkHostEntry* host = manager_.GetHostTable().FindByTag(GetTag());
    if (host == nullptr)
        return;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = packet.GetHeader().GetSenderAddress();
    source.sin_port = packet.GetHeader().GetSenderPort();
    // Admit runs on every request, repeats included, and its failures go through this class's
    // Reject, over the host's connection.
    if (!Admit(request, source))
        return;

    if (pending_ != nullptr)
        return; // the answer comes with the exchange's second step
    // A null session_ means this is the first admitted request; once session_ is set and pending_
    // is empty the exchange has finished, and the request is a repeat answered below with the same
    // public key.
    if (session_ == nullptr) {
        // Over the manager's budget the request is dropped, but the resolver is not ended, because
        // Start set a tag and the base check ends only a resolver without one.
        if (!MayStartKeyExchange(request, source))
            return;
        // The first step: the server's key pair. The shared secret waits for a later frame.
        auto session = std::make_unique<DiffieHellmanSession>(request.keyParameters.data(), request.keyParameters.size());
        if (!session->IsValid()) {
            RejectUnusableKey(request.clientTag, source);
            return;
        }
        session_ = std::move(session);
        // Only what the second step needs is kept: the client's public key, where the request came
        // from, and its tag.
        pending_ = std::make_unique<PendingExchange>(PendingExchange{request.key, source, request.clientTag});
        return;
    }
    // A repeat: the client has not seen the answer yet.
    SendAck(*host, source);
}

void NatNegotiatedServerAddressResolver::Update()
{
    // done_ and pending_ are checked first, so no step is taken from the manager's budget when
    // there is nothing to finish.
    if (!done_ && pending_ != nullptr && manager_.TakeKeyExchangeStep())
        FinishKeyExchange();
    // The base class's own pending exchange is never filled here, so the base Update only ends the
    // resolver when the host is gone or 60 s after the first request.
    ServerAddressResolver::Update();
}

void NatNegotiatedServerAddressResolver::FinishKeyExchange()
{
    // pending_ is moved out first, so every exit below leaves it empty and HandlePacket stops
    // holding repeats back.
    const std::unique_ptr<PendingExchange> pending = std::move(pending_);
    NetworkHostEntry* host = manager_.GetHostTable().FindByTag(GetTag());
    if (host == nullptr) {
        // The host left during the wait: the resolver ends without an answer, as there is no
        // connection to send one over.
        session_.reset();
        done_ = true;
        return;
    }
    std::vector<unsigned char> secret;
    // A client key that gives no shared secret drops the session and sends an empty-reason
    // rejection over the host's connection.
    if (!session_->ComputeSharedKey(pending->peerKey.data(), pending->peerKey.size(), secret)) {
        session_.reset();
        RejectUnusableKey(pending->clientTag, pending->source);
        return;
    }
    LogMessage(LOG_INFO, "Setting session key:");
    SendAck(*host, pending->source);
    // Only now: the acknowledgement had to go under the key the client still holds.
    host->GetConnection().AddSessionKey(secret);
}

void NatNegotiatedServerAddressResolver::RejectUnusableKey(int clientTag, const sockaddr_in& source)
{
    LogMessage(LOG_WARNING, "Rejecting connection from client %s:%d: unusable key exchange values.",
               NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)));
    // Reject reads only the request's tag, so a blank request carrying the tag is enough.
    ServerConnectRequestPacket request;
    request.clientTag = clientTag;
    Reject(request, source, "");
}

void NatNegotiatedServerAddressResolver::SendAck(NetworkHostEntry& host, const sockaddr_in& source)
{
    // Identity and verified state are set again on every ack, repeats included.
    host.SetIdentity(source);
    // The request came over the negotiated link itself: there is nothing left to verify.
    host.SetVerified();
    LogMessage(LOG_INFO, "Acknowledging Internet connection from: %s\n", NetworkAddressText(source).c_str());
    ServerConnectAckPacket ack;
    ack.SetHostID(manager_.GetLocalHostID());
    ack.clientHostId = static_cast<std::uint32_t>(host.GetHostId());
    ack.serverPort = static_cast<std::uint32_t>(host.GetConnection().GetPort());
    ack.serverAddress = GetOwnAddress();
    ack.clientTag = GetTag();
    // session_ is always set when SendAck is reached: both callers run only after the key pair
    // exists.
    session_->WritePublicKey(ack.key);
    // A failed send is logged but nothing is undone; the client's next repeat calls SendAck again.
    if (manager_.SendHandshakeToHost(ack, host.GetHostId()) <= 0) {
        LogMessage(LOG_ERROR, "ConnectionManager: Error sending Connection Acknowledge to client %4d\n", host.GetHostId());
        return;
    }
    LogMessage(LOG_INFO, "Sending ServerConnectAckPacket to %s:%d", NetworkAddressText(source).c_str(),
               static_cast<int>(ntohs(source.sin_port)));
}

void NatNegotiatedServerAddressResolver::Reset()
{
    // Calls the root Reset directly, which clears only done_ and active_; the tag stays, so the
    // lookup below still finds this attempt's host.
    NetworkAddressResolver::Reset();
    if (NetworkHostEntry* host = manager_.GetHostTable().FindByTag(GetTag())) {
        host->GetConnection().KeepNewestSessionKey();
        LogMessage(LOG_WARNING, "Cleaning connection session key list.");
    } else {
        LogMessage(LOG_INFO, "Could not clean connection session key list new connection. Client has probably disconnected.");
    }
}

} // namespace GAME
