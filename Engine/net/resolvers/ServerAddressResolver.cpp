/*
 * Handles the server's side of one client's connect handshake over the control socket.
 * HandlePacket turns each connect request's header into a source address and passes it to
 * HandleRequest. HandleRequest runs the admission checks, replaces a stale host from the same
 * source, and starts a key exchange into pending_. Update then takes one manager-granted step per
 * call: first the shared secret, then the host, its connection and the acknowledgement. source_ is
 * fixed by the first request and is where every ack goes; tag_ is set only once a host exists.
 * Update ends the resolver when that host is gone or the expiry passes, and Reset trims the host's
 * key list.
 */
#include "net/resolvers/ServerAddressResolver.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"

#include <arpa/inet.h>

#include <algorithm>

namespace GAME {

namespace {

int Elapsed(int now, int then)
{
    // The difference is taken in unsigned arithmetic so a wrapped clock still gives a small
    // positive result: then = -6 and now = 4 give 10.
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

} // namespace

ServerAddressResolver::ServerAddressResolver(ServerConnectionManager& manager, ADDRESS_RESOLVER_TYPE type)
    : manager_(manager), type_(type)
{
}

ServerAddressResolver::~ServerAddressResolver() = default;

bool ServerAddressResolver::IsDeadTag(int tag) const
{
    // A linear search over a list that only grows; this class never removes tags from it, not even
    // in Reset.
    return std::find(deadTags_.begin(), deadTags_.end(), tag) != deadTags_.end();
}

bool ServerAddressResolver::IsAttemptInProgressFrom(std::uint32_t address) const
{
    // A NAT-negotiated resolver never counts, nor does one whose first request came from another
    // address.
    if (done_ || !hasSource_ || source_.sin_addr.s_addr != address || type_ == ADDRESS_RESOLVER_NAT_NEGOTIATED)
        return false;
    // Before a host exists, the attempt is in progress for as long as the resolver is not done.
    if (!hasTag_)
        return true;
    const NetworkHostEntry* host = manager_.GetHostTable().FindByTag(tag_);
    // With a tag, the attempt counts only while its host exists and has not verified; a vanished
    // host makes this false.
    return host != nullptr && !host->IsVerified();
}

bool ServerAddressResolver::IsForPacket(const NetPacket& packet) const
{
    const NetPacketHeader& header = packet.GetHeader();
    // Address and port are both compared as stored, in network order, so a request from another
    // port on the same address does not match.
    return packet.GetPacketType() == PACKET_SERVER_CONNECT_REQUEST && hasSource_ &&
           header.GetSenderAddress() == source_.sin_addr.s_addr && header.GetSenderPort() == source_.sin_port;
}

void ServerAddressResolver::Update()
{
    if (done_)
        return;
    // At most one step per call, and only when the budget grants one: an empty secret means the
    // second step comes next, otherwise the third.
    if (pending_ != nullptr && manager_.TakeKeyExchangeStep()) {
        if (pending_->secret.empty())
            ComputeSecret();
        else
            FinishKeyExchange();
    }
    // The step above may have ended the attempt, through no free slot, an unusable key or a failed
    // host creation.
    if (done_)
        return;
    // Nothing is left to answer for once the attempt's host is gone (it left, or never verified).
    if (hasTag_ && manager_.GetHostTable().FindByTag(tag_) == nullptr) {
        done_ = true;
        return;
    }
    // The expiry counts from the first request or the last replacement: a first request at 10000
    // ms makes the resolver done from 70000 ms on.
    if (!requestSeen_ || Elapsed(GetMachineTime(), expiryTimer_) < kExpiryMs)
        return;
    done_ = true;
    LogMessage(LOG_INFO, "Completing Direct Connect Address Resolver for connection to %s:%d",
               NetworkAddressText(source_).c_str(), static_cast<int>(clientPort_));
}

void ServerAddressResolver::HandlePacket(NetPacket& packet)
{
    if (done_ || packet.GetPacketType() != PACKET_SERVER_CONNECT_REQUEST)
        return;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = packet.GetHeader().GetSenderAddress();
    source.sin_port = packet.GetHeader().GetSenderPort();
    HandleRequest(static_cast<const ServerConnectRequestPacket&>(packet), source);
}

bool ServerAddressResolver::NoteFirstRequest()
{
    if (requestSeen_)
        return false;
    requestSeen_ = true;
    expiryTimer_ = GetMachineTime();
    return true;
}

void ServerAddressResolver::SetTag(int tag)
{
    tag_ = tag;
    hasTag_ = true;
}

void ServerAddressResolver::LogVersionMismatch(const sockaddr_in& source, const std::string& stated, int port) const
{
    manager_.LogRefusal(source, LOG_WARNING, "Rejecting connection from  client %s:%d: Version mismatch.", stated.c_str(),
                        port);
}

void ServerAddressResolver::HandleRequest(const ServerConnectRequestPacket& request, const sockaddr_in& source)
{
    if (NoteFirstRequest()) {
        // source_ is set by the first request alone; SendAck always answers to it.
        source_ = source;
        hasSource_ = true;
    }
    // Every request, repeats included, goes through the checks; a failure has already sent its
    // rejection and ended the resolver.
    if (!Admit(request, source))
        return;
    if (pending_ != nullptr)
        return; // the answer comes with the exchange's second step

    // The host is looked up by the request's source address and port, not by its tag.
    NetworkHostEntry* host = manager_.GetHostTable().FindByIdentity(source);
    // Retired tags block a replacement loop: a request with a tag this resolver retired, or from a
    // host whose tag it retired, is not taken as a new attempt and falls through to the repeat
    // case below.
    if (host != nullptr && request.clientTag != host->GetTag() && !IsDeadTag(request.clientTag) &&
        !IsDeadTag(host->GetTag())) {
        // A new attempt from the same client: it replaces the old one unless that one is in use.
        if (!CanReplace(*host) || !MayStartKeyExchange(request, source))
            return;
        manager_.DisconnectHost(host->GetHostId(), nullptr);
        // Both the resolver's old tag and the old host's tag are retired, and the attempt's tag,
        // port and session are cleared so the new exchange starts from nothing.
        if (hasTag_)
            deadTags_.push_back(tag_);
        deadTags_.push_back(host->GetTag());
        // The new attempt gets a full 60 s from the moment of replacement.
        expiryTimer_ = GetMachineTime();
        tag_ = 0;
        hasTag_ = false;
        clientPort_ = 0;
        session_.reset();
        StartKeyExchange(request, source);
        return;
    }
    // Past this branch only the repeat case is left: a host for this source with the same tag, or
    // a retired one, gets the ack again if session_ exists; without a session there is no public
    // key to send, and no answer.
    if (host == nullptr) {
        // The slot first: a request that cannot get a host costs no key work.
        if (!manager_.HasRoomForHost()) {
            manager_.LogRefusal(source, LOG_WARNING, "Connect request from %s:%d not answered: no free host slot.",
                                NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)));
            done_ = true;
            return;
        }
        if (!MayStartKeyExchange(request, source))
            return;
        StartKeyExchange(request, source);
        return;
    }
    // A repeat: the client has not seen the answer yet.
    if (session_ != nullptr)
        SendAck(*host);
}

bool ServerAddressResolver::Admit(const ServerConnectRequestPacket& request, const sockaddr_in& source)
{
    // Without the engine no check can run, so the request is rejected with an empty reason.
    if (gEngine == nullptr) {
        Reject(request, source, "");
        return false;
    }
    const GameInfo& game = gEngine->GetGameInfo();
    const std::string stated = NetworkAddressText(request.clientAddress);
    const int port = static_cast<int>(request.clientPort);
    // The negative test comes first in the condition because a level of -1 cast to unsigned is
    // 4294967295.
    const unsigned int level = static_cast<unsigned int>(request.playerLevel);
    if (request.playerLevel < 0 || level < game.GetMinLevel() || level > game.GetMaxLevel()) {
        manager_.LogRefusal(source, LOG_WARNING, "Rejecting connection from client %s:%d: player level.", stated.c_str(),
                            port);
        Reject(request, source, "");
        return false;
    }
    std::u16string mod;
    std::u16string map;
    // The mod and map names must match the running game's names exactly, compared as UTF-16
    // strings.
    game.GetModName(mod);
    game.GetLevelName(map);
    if (request.modName != mod || request.mapName != map) {
        manager_.LogRefusal(source, LOG_WARNING, "Rejecting connection from client %s:%d: Map/Mod name mismatch.",
                            stated.c_str(), port);
        Reject(request, source, "");
        return false;
    }
    // A mismatch in either the version or the database archive checksum is reported to the client
    // as "Version".
    if (request.version != gEngine->GetVersion() || request.databaseChecksum != gEngine->GetDatabaseArchiveChecksum()) {
        LogVersionMismatch(source, stated, port);
        Reject(request, source, "Version");
        return false;
    }
    // The ban is checked against the packet's actual source address, not the address the request
    // states.
    if (manager_.IsBanned(source.sin_addr.s_addr)) {
        manager_.LogRefusal(source, LOG_WARNING, "Banned host %s:%d attempted to connect.  Connection dropped.",
                            stated.c_str(), port);
        Reject(request, source, "Banned");
        return false;
    }
    // The password is checked only when the game has one, and AdmitPassword is also given the
    // source address.
    if (game.HasPassword() && !manager_.AdmitPassword(source.sin_addr.s_addr, request.password)) {
        Reject(request, source, "Password");
        return false;
    }
    return true;
}

bool ServerAddressResolver::MayStartKeyExchange(const ServerConnectRequestPacket& request, const sockaddr_in& source)
{
    // The group is checked before the budget, so a request with a foreign group is rejected
    // without using any of the budget.
    if (!DiffieHellmanSession::IsAcceptedGroup(request.keyParameters.data(), request.keyParameters.size())) {
        manager_.LogRefusal(source, LOG_WARNING, "Rejecting connection from client %s:%d: unusable key exchange values.",
                            NetworkAddressText(request.clientAddress).c_str(), static_cast<int>(request.clientPort));
        Reject(request, source, "");
        return false;
    }
    if (!manager_.TakeKeyExchange(source.sin_addr.s_addr)) {
        manager_.LogRefusal(source, LOG_INFO, "Connect request from %s:%d waits: key exchanges are at their limit.",
                            NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)));
        // Without a host of its own there is nothing to keep the resolver for.
        if (!hasTag_)
            done_ = true;
        return false;
    }
    return true;
}

void ServerAddressResolver::Reject(const ServerConnectRequestPacket& request, const sockaddr_in& source,
                                   const std::string& reason)
{
    // The rejection names the attempt it answers: the client takes no rejection without its tag.
    ServerConnectRejectPacket reject;
    reject.SetHostID(manager_.GetLocalHostID());
    reject.clientTag = request.clientTag;
    reject.reason = reason;
    // The rejection goes to the packet's actual source on the control socket, not to the address
    // the request states.
    manager_.SendControlPacket(source, reject);
    done_ = true;
}

bool ServerAddressResolver::CanReplace(const NetworkHostEntry& host) const
{
    // A host still connecting can always be replaced; any other host only after kSilentHostMs
    // without receiving anything. A last receive at 20000 ms makes the host replaceable from 35000
    // ms.
    if (host.GetLinkState() == LINK_STATE_CONNECTING)
        return true;
    return Elapsed(GetMachineTime(), host.GetConnection().GetLastReceiveTime()) >= kSilentHostMs;
}

void ServerAddressResolver::StartKeyExchange(const ServerConnectRequestPacket& request, const sockaddr_in& source)
{
    // The server's key pair is built from the group parameters the client sent.
    auto session = std::make_unique<DiffieHellmanSession>(request.keyParameters.data(), request.keyParameters.size());
    if (!session->IsValid()) {
        manager_.LogRefusal(source, LOG_WARNING, "Rejecting connection from client %s:%d: unusable key exchange values.",
                            NetworkAddressText(request.clientAddress).c_str(), static_cast<int>(request.clientPort));
        Reject(request, source, "");
        return;
    }
    session_ = std::move(session);
    // The client's stated address and port are kept for later: the third step creates the host
    // with the source address but the stated port.
    pending_ = std::make_unique<PendingExchange>();
    pending_->peerKey = request.key;
    pending_->source = source;
    pending_->clientAddress = request.clientAddress;
    pending_->clientPort = static_cast<std::uint16_t>(request.clientPort);
    pending_->clientTag = request.clientTag;
}

bool ServerAddressResolver::StillHasRoom()
{
    // Another attempt may have taken the last slot since the request came.
    if (manager_.HasRoomForHost())
        return true;
    manager_.LogRefusal(pending_->source, LOG_WARNING, "Connect request from %s:%d not answered: no free host slot.",
                        NetworkAddressText(pending_->source).c_str(), static_cast<int>(ntohs(pending_->source.sin_port)));
    // Both pending_ and session_ are dropped, so nothing of the exchange outlives the ended
    // attempt.
    pending_.reset();
    session_.reset();
    done_ = true;
    return false;
}

void ServerAddressResolver::ComputeSecret()
{
    if (!StillHasRoom())
        return;
    // The key exchange before the host: values that are refused cost no host and no link.
    if (!session_->ComputeSharedKey(pending_->peerKey.data(), pending_->peerKey.size(), pending_->secret)) {
        manager_.LogRefusal(pending_->source, LOG_WARNING,
                            "Rejecting connection from client %s:%d: unusable key exchange values.",
                            NetworkAddressText(pending_->clientAddress).c_str(), static_cast<int>(pending_->clientPort));
        // pending_ is moved out before Reject runs; the blank request carries only the tag, which
        // is all Reject reads.
        const std::unique_ptr<PendingExchange> pending = std::move(pending_);
        session_.reset();
        ServerConnectRequestPacket request;
        request.clientTag = pending->clientTag;
        Reject(request, pending->source, "");
    }
}

void ServerAddressResolver::FinishKeyExchange()
{
    if (!StillHasRoom())
        return;
    // Moving pending_ out here leaves it empty on every path below, success or failure.
    const std::unique_ptr<PendingExchange> pending = std::move(pending_);
    // The connection takes the source's address, the client's stated port and the client's tag.
    const int hostId = manager_.CreateNewConnection(manager_.MakeConnection(), pending->source.sin_addr.s_addr,
                                                    pending->clientPort, pending->clientTag);
    // A negative id means creation failed, and so does a missing table entry.
    NetworkHostEntry* host = hostId >= 0 ? manager_.GetHostTable().Find(hostId) : nullptr;
    if (host == nullptr) {
        LogMessage(LOG_ERROR, "Error creating client connection.");
        session_.reset();
        done_ = true;
        return;
    }
    host->SetIdentity(pending->source);
    host->SetAdmittedAt(GetMachineTime());
    // The session key joins the host's connection before the ack is sent; the ack itself goes on
    // the control socket, not on that connection.
    host->GetConnection().AddSessionKey(pending->secret);
    // Only from here on does the resolver have a tag, which Update uses to watch for the host
    // disappearing.
    SetTag(pending->clientTag);
    hostId_ = hostId;
    clientPort_ = pending->clientPort;
    clientAddress_ = pending->clientAddress;
    LogMessage(LOG_INFO, "Accepted LAN connection from: %s\n", NetworkAddressText(pending->source).c_str());
    SendAck(*host);
}

void ServerAddressResolver::SendAck(const NetworkHostEntry& host)
{
    ServerConnectAckPacket ack;
    ack.SetHostID(manager_.GetLocalHostID());
    ack.clientHostId = static_cast<std::uint32_t>(host.GetHostId());
    ack.serverPort = static_cast<std::uint32_t>(host.GetConnection().GetPort());
    ack.serverAddress = GetOwnAddress();
    // tag_ is the client's tag set by FinishKeyExchange, so the client can match this ack to its
    // attempt.
    ack.clientTag = tag_;
    session_->WritePublicKey(ack.key);
    // Every ack goes to source_, the first request's source, repeats included.
    manager_.SendControlPacket(source_, ack);
    LogMessage(LOG_INFO, "Sending Connection Ack packet to client %s:%d on control link",
               NetworkAddressText(clientAddress_).c_str(), static_cast<int>(clientPort_));
}

void ServerAddressResolver::Reset()
{
    NetworkAddressResolver::Reset();
    // Only an attempt that got a host has a key list to trim.
    if (hasTag_) {
        if (NetworkHostEntry* host = manager_.GetHostTable().FindByTag(tag_)) {
            host->GetConnection().KeepNewestSessionKey();
            LogMessage(LOG_WARNING, "Cleaning key list for host %d.", host->GetHostId());
        } else {
            // The client left (or never verified): nothing is wrong, there is just no list left.
            LogMessage(LOG_INFO, "Could not clean connection session key list for host %d.", hostId_);
        }
    }
    // tag_, hasTag_ and deadTags_ are left unchanged.
    hasSource_ = false;
    clientPort_ = 0;
}

} // namespace GAME
