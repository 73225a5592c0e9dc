/*
 * Runs the client's connect handshake over the server connection that NAT negotiation set up.
 * SendConnectRequest sends the request there as a handshake packet. HandlePacket takes only
 * answers whose sender address matches that connection's remote address and whose tag matches this
 * attempt. A rejection aborts the attempt with the server's reason. An acknowledgement goes to
 * HandleAck, which records the assigned host id and, while the request is still being resent,
 * computes the shared key and installs it on the connection. Once done_ is set, further sends and
 * packets are ignored.
 */
#include "net/resolvers/NatNegotiatedClientAddressResolver.h"

#include "core/system/Log.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/encoding/PrintableText.h"
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"

#include <arpa/inet.h>

namespace GAME {

NatNegotiatedClientAddressResolver::NatNegotiatedClientAddressResolver(ClientConnectionManager& manager)
    : ClientAddressResolver(manager, ADDRESS_RESOLVER_NAT_NEGOTIATED)
{
}

void NatNegotiatedClientAddressResolver::SendConnectRequest()
{
    // After success done_ is set, so any later call sends nothing.
    if (done_)
        return;
    NoteRequestSent();
    ServerConnectRequestPacket request;
    // The client has no host id yet: 15 marks an unknown host.
    request.SetHostID(-1);
    FillRequest(request);
    manager_.GetServerConnection().SendHandshake(request);
    LogMessage(LOG_INFO, "Sending connect request to %s:%d, tag %d.", NetworkAddressText(serverAddress_).c_str(),
               static_cast<int>(serverPort_), GetTag());
}

bool NatNegotiatedClientAddressResolver::IsFromPeer(const NetPacket& packet) const
{
    // With no remote address yet nothing counts as coming from the peer; only the address is
    // compared, not the port.
    const sockaddr_in* remote = manager_.GetServerConnection().GetRemoteAddress();
    return remote != nullptr && packet.GetHeader().GetSenderAddress() == remote->sin_addr.s_addr;
}

void NatNegotiatedClientAddressResolver::HandlePacket(NetPacket& packet)
{
    if (done_ || !IsFromPeer(packet))
        return;
    switch (packet.GetPacketType()) {
    case PACKET_SERVER_CONNECT_ACK:
        // An ack with another tag answers some other attempt and is dropped without a log.
        if (static_cast<const ServerConnectAckPacket&>(packet).clientTag == GetTag())
            HandleAck(packet);
        return;
    case PACKET_SERVER_CONNECT_REJECT: {
        const auto& reject = static_cast<const ServerConnectRejectPacket&>(packet);
        if (reject.clientTag != GetTag())
            return;
        LogMessage(LOG_INFO, "Connection Rejected.  Reason: %s", PrintableText(reject.reason).c_str());
        // Abort gets the server's reason text unchanged, such as "Version", "Banned" or "Password"
        // from the server's admission checks, or an empty string.
        Abort(reject.reason);
        return;
    }
    default:
        return;
    }
}

void NatNegotiatedClientAddressResolver::HandleAck(const NetPacket& packet)
{
    const auto& ack = static_cast<const ServerConnectAckPacket&>(packet);
    LogMessage(LOG_INFO, "Server Connect Ack Packet received from hostid %d.  HostID %d assigned to client",
               packet.GetHeader().GetHostID(), static_cast<int>(ack.clientHostId));
    // The host id is taken from every tag-matching ack, before the connection and resend checks
    // below, so it is set even when those return early.
    manager_.AssignLocalHostID(static_cast<int>(ack.clientHostId));
    NetworkConnection& link = manager_.GetServerConnection();
    if (!link.IsConnected()) {
        LogMessage(LOG_ERROR, "Received connection ack on an unconnected socket");
        return;
    }
    // When IsResending is false the ack changes nothing beyond the host id above.
    if (!IsResending())
        return;
    std::vector<unsigned char> secret;
    // With no local session, or a server key that yields no shared secret, the attempt aborts with
    // "NetworkProblem" instead of connecting without a key.
    if (session_ == nullptr || !session_->ComputeSharedKey(ack.key.data(), ack.key.size(), secret)) {
        LogMessage(LOG_ERROR, "Connection Rejected.  Reason: the server's key cannot be used");
        Abort("NetworkProblem");
        return;
    }
    // Connected state, the end of resending and done_ all come before the key is added; done_
    // makes HandlePacket ignore any later ack or reject.
    manager_.SetConnectedToServer(true);
    StopResending();
    done_ = true;
    link.AddSessionKey(secret);
    LogMessage(LOG_INFO, "Set session key:");
    const sockaddr_in* remote = link.GetRemoteAddress();
    // Header and sockaddr ports are both in network order, hence ntohs for the log.
    LogMessage(LOG_INFO, "Packet Address: %s:%d, Stored Address: %s:%d",
               NetworkAddressText(packet.GetHeader().GetSenderAddress()).c_str(),
               static_cast<int>(ntohs(packet.GetHeader().GetSenderPort())), NetworkAddressText(*remote).c_str(),
               static_cast<int>(ntohs(remote->sin_port)));
}

} // namespace GAME
