/*
 * Runs one UDP link to a peer: numbered, signed delivery in order, with resend requests, splitting
 * of datagrams larger than the MTU, and unnumbered control packets that take their own replay
 * window and resends. Send numbers, signs and splits a packet, then keeps the record in
 * transmitStore_ until a heartbeat answer acknowledges it. Update once per frame reads datagrams
 * along ProcessDatagram, HandleFragment or HandleAssembled, ReceiveSigned, then ReceiveInBand,
 * which delivers in order through receiveStore_. HandleLinkPacket consumes the link's own packets
 * and queues every other packet for PopIncomingPacket. Bind and Connect must both have run before
 * anything is sent.
 */
#include "net/NetworkConnection.h"

#include "core/Log.h"
#include "core/TimeSystem.h"
#include "net/FragmentPacket.h"
#include "net/HeartbeatPacket.h"
#include "net/HeartbeatResponsePacket.h"
#include "net/LinkControlAckPacket.h"
#include "net/NetPacket.h"
#include "net/RequestResendPacket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>

namespace GAME {

namespace {

// Log lines name a connection by a number of its own (not its address).
std::atomic<int> gNextConnectionId{1};

// The packets a peer may sign with the default key: the handshake's and the link's own.
bool IsHandshakeType(unsigned int type)
{
    // ReceiveSigned refuses any other type that was signed with the default key.
    switch (type) {
    case PACKET_SERVER_CONNECT_REQUEST:
    case PACKET_SERVER_CONNECT_ACK:
    case PACKET_SERVER_CONNECT_REJECT:
    case PACKET_HEARTBEAT:
    case PACKET_HEARTBEAT_RESPONSE:
    case PACKET_REQUEST_RESEND:
    case PACKET_LINK_CONTROL_ACK:
        return true;
    default:
        return false;
    }
}

// Only these types are accepted with the out-of-band flag; any other flagged packet counts as
// outOfBandRefused.
bool MayBeOutOfBand(unsigned int type)
{
    return type == PACKET_REQUEST_RESEND || type == PACKET_LINK_CONTROL_ACK;
}

// Wrapping difference of two machine times.
int Elapsed(int now, int then)
{
    // The unsigned subtraction keeps the difference right across wrap-around: now 5 after the wrap
    // and then 0xFFFFFFFD give 8.
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

} // namespace

// The link starts unbound with a fresh socket; Bind must run before Send or Update can move
// packets.
NetworkConnection::NetworkConnection(const NetworkSettings& settings)
    : keys_(settings.defaultKeyText), id_(gNextConnectionId++)
{
    Reset(settings);
    socket_ = std::make_unique<UdpSocket>();
}

// Wraps an existing socket handle and marks the link bound at once, with the port read back from
// the socket; a failed Accept is only logged.
NetworkConnection::NetworkConnection(int handle, unsigned long address, const NetworkSettings& settings)
    : keys_(settings.defaultKeyText), id_(gNextConnectionId++)
{
    Reset(settings);
    socket_ = std::make_unique<UdpSocket>(handle);
    if (!socket_->Accept(socket_.get()))
        LogMessage(LOG_ERROR, "NetworkConnection socket accept error.");
    port_ = socket_->GetLocalPort();
    boundAddress_ = address;
    bound_ = true;
}

// socket_ is set by both constructors, so it is never null here.
NetworkConnection::~NetworkConnection()
{
    socket_->Disconnect();
    connected_ = false;
}

// nextSequence_ 1 against lastDelivered_ 0 means each side expects in-band packet 1 first.
// lastHeartbeat_ is set to now, so the first heartbeat goes out one interval later.
void NetworkConnection::Reset(const NetworkSettings& settings)
{
    limits_ = settings;
    port_ = -1;
    bound_ = false;
    connected_ = false;
    nextSequence_ = 1;
    lastDelivered_ = 0;
    // A gap in receiveStore_ waits this long before it is asked for again; RequestWindow uses the
    // same wait between repeats.
    gapTimeoutMs_ = 4000;
    SetMTU(settings.mtu);
    // An unacknowledged control packet is resent after 800 ms, and with a limit of one resend it
    // is then dropped.
    outOfBandTimeoutMs_ = 800;
    nextOutOfBandSequence_ = 0;
    maxOutOfBandResends_ = 1;
    pingHistoryLimit_ = 24;
    heartbeatIntervalMs_ = 5000;
    lastHeartbeat_ = GetMachineTime();
    // This fills the history to its limit with zeros, so GetPing reports 0 until a heartbeat has
    // been answered.
    pingHistory_.assign(24, 0);
    logEverything_ = false;
    logResends_ = true;
    statistics_ = false;
    testDropPercentage_ = 0;
}

// On failure bound_ stays false and Send refuses. Port 0 lets the socket choose, and port_ then
// reads back the chosen port.
bool NetworkConnection::Bind(int port, unsigned long address)
{
    if (!socket_->Bind(port, address)) {
        LogMessage(LOG_ERROR, "NetworkConnection socket bind error.");
        return false;
    }
    if (!socket_->Accept(socket_.get())) {
        LogMessage(LOG_ERROR, "NetworkConnection socket accept error.");
        return false;
    }
    socket_->SetPacketCreator(creator_);
    port_ = port != 0 ? port : socket_->GetLocalPort();
    boundAddress_ = address;
    bound_ = true;
    return true;
}

// Only resolves and stores the remote address; nothing goes out on the wire.
bool NetworkConnection::Connect(const char* host, int port)
{
    sockaddr_in address{};
    if (!Socket::BuildAddress(address, host, port)) {
        LogMessage(LOG_ERROR, "NetworkConnection Connect Error.  Unable to resolve host address.");
        return false;
    }
    socket_->SetRemoteAddress(address);
    connected_ = true;
    return true;
}

// Stores the remote address and sends nothing.
bool NetworkConnection::Connect(unsigned long address, unsigned short port)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = port;
    remote.sin_addr.s_addr = static_cast<in_addr_t>(address);
    socket_->SetRemoteAddress(remote);
    connected_ = true;
    return true;
}

bool NetworkConnection::Disconnect()
{
    socket_->Disconnect();
    connected_ = false;
    return true;
}

void NetworkConnection::SetPacketCreator(NetworkPacketCreatorBase* creator)
{
    creator_ = creator;
    socket_->SetPacketCreator(creator);
}

int NetworkConnection::SendToSocket(const unsigned char* data, int length)
{
    return socket_->Send(data, length, 0);
}

// A set path_ takes the place of the socket. For a split record every fragment goes out, and only
// the last send's result is returned.
int NetworkConnection::SendRecord(const TransmitRecord& record)
{
    auto send = [this](const std::vector<unsigned char>& bytes) {
        const int length = static_cast<int>(bytes.size());
        return path_ ? path_(bytes.data(), length) : SendToSocket(bytes.data(), length);
    };
    if (record.fragments.empty())
        return send(record.bytes);
    int result = 0;
    for (const std::vector<unsigned char>& fragment : record.fragments)
        result = send(fragment);
    return result;
}

void NetworkConnection::AuthenticatePacket(unsigned char* data, unsigned int length, unsigned int offset,
                                           unsigned int size) const
{
    keys_.Sign(data, length, offset, size);
}

bool NetworkConnection::CheckPacketAuthentication(unsigned char* data, unsigned int length, unsigned int offset,
                                                  unsigned int size) const
{
    // Check returns the index of the matching key, or a negative value when none matches.
    return keys_.Check(data, length, offset, size) >= 0;
}

void NetworkConnection::KeepNewestSessionKey()
{
    keys_.KeepNewestSessionKey();
    // A drop of the default key scheduled by ReceiveInBand is cancelled.
    defaultKeyDropPending_ = false;
}

// Packets marked out of band go out signed and unnumbered, and they are not stored. All others get
// the next number, are signed and are kept in transmitStore_, from which ResendTransmitRange
// serves them until a heartbeat answer acknowledges them.
int NetworkConnection::Send(NetPacket& packet)
{
    if (!bound_ || !connected_) {
        LogMessage(LOG_WARNING, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    NetPacketHeader& header = packet.GetHeader();
    TransmitRecord record;
    int result = 0;
    if (header.IsOutOfBand()) {
        const unsigned int size = packet.PrepareOutBuffer();
        keys_.Sign(packet.GetOutBuffer(), size, NetPacketHeader::kAuthenticationOffset,
                   NetPacketHeader::kAuthenticationSize);
        record.bytes.assign(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
        result = SendRecord(record);
    } else {
        // The number is set before PrepareOutBuffer so that it is part of the signed bytes.
        header.SetSequenceNumber(nextSequence_);
        const unsigned int size = packet.PrepareOutBuffer();
        // The size check comes before the counter moves, so a refused packet takes no number and
        // opens no gap the peer would ask for in vain.
        if (size > limits_.maxAssembledPacketBytes) {
            LogMessage(LOG_ERROR, "Packet (%s) of %u bytes is larger than a link carries (%u bytes); not sent.",
                       GetPacketTypeAsText(packet.GetPacketType()), size, limits_.maxAssembledPacketBytes);
            return 0;
        }
        ++nextSequence_;
        unsigned char* datagram = packet.GetOutBuffer();
        keys_.Sign(datagram, size, NetPacketHeader::kAuthenticationOffset, NetPacketHeader::kAuthenticationSize);
        record.sequence = header.GetSequenceNumber();
        if (size <= mtu_) {
            record.bytes.assign(datagram, datagram + size);
        } else {
            // The signed datagram is cut into pieces of room bytes, rounded up. With an MTU of
            // 1200 and an overhead of 20, room is 1180, so 3000 bytes become 3 fragments: 0–1179,
            // 1180–2359 and 2360–2999.
            const unsigned int room = mtu_ - FragmentPacket::GetOverhead();
            const unsigned int count = (size + room - 1) / room;
            for (unsigned int index = 0; index < count; ++index) {
                FragmentPacket fragment;
                fragment.SetHostID(header.GetHostID());
                // Every fragment carries the packet's own number, which is how HandleFragment
                // groups the set.
                fragment.GetHeader().SetSequenceNumber(record.sequence);
                fragment.fragmentCount = count;
                fragment.fragmentNumber = index;
                const unsigned int begin = index * room;
                const unsigned int end = std::min(size, begin + room);
                fragment.payload.assign(datagram + begin, datagram + end);
                const unsigned int fragmentSize = fragment.PrepareOutBuffer();
                record.fragments.emplace_back(fragment.GetOutBuffer(), fragment.GetOutBuffer() + fragmentSize);
            }
            LogMessage(LOG_WARNING, "Packet (%s) exceeds MTU of %d.  Fragmenting into %d fragments.",
                       GetPacketTypeAsText(packet.GetPacketType()), static_cast<int>(mtu_), static_cast<int>(count));
        }
        result = SendRecord(record);
        transmitStore_.push_back(std::move(record));
    }
    if (statistics_)
        stats_.ProcessTransmit(packet);
    return result;
}

// Control packets number from 0 on a counter of their own, and the receiver checks that number
// against its replay window. With keep set, the record stays in outOfBandStore_ until a
// link-control ack removes it or the resend limit runs out.
int NetworkConnection::SendOutOfBand(NetPacket& packet, bool keep)
{
    if (!bound_ || !connected_) {
        LogMessage(LOG_WARNING, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    if (!packet.GetHeader().IsOutOfBand()) {
        LogMessage(LOG_ERROR, "Attempt to send a non-out of band packet on a control link.  Packet dropped");
        return 0;
    }
    packet.GetHeader().SetSequenceNumber(nextOutOfBandSequence_++);
    const unsigned int size = packet.PrepareOutBuffer();
    keys_.Sign(packet.GetOutBuffer(), size, NetPacketHeader::kAuthenticationOffset,
               NetPacketHeader::kAuthenticationSize);
    TransmitRecord record;
    record.bytes.assign(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    record.sequence = packet.GetHeader().GetSequenceNumber();
    record.lastSendTime = GetMachineTime();
    if (statistics_)
        stats_.ProcessTransmit(packet);
    // 1 to 100, from the generator's range of 0 to 32767.
    const float draw = static_cast<float>(testDropRandom_() % 32768u) * (1.0f / 32767.0f) * 99.0f + 1.0f;
    // The packet is dropped when the draw is at most the percentage, so 0 never drops and 100
    // always does. A dropped record is still kept, so it goes out later as a resend.
    const bool drop = !(static_cast<float>(testDropPercentage_) < draw);
    int result = 0;
    if (!drop) {
        result = SendRecord(record);
    } else if (logEverything_) {
        LogMessage(LOG_WARNING, "Connection %d: Dropped control transmit packet (sequence number %d) for testing", id_,
                   static_cast<int>(record.sequence));
    }
    if (keep)
        outOfBandStore_.push_back(std::move(record));
    return result;
}

// Gap time-outs and fragment expiry run before the reads. DeliverStoredPackets runs after them, so
// resends that fill a gap in this update release the stored run at once. At most
// maxDatagramsPerUpdate datagrams are read per call.
void NetworkConnection::Update()
{
    socket_->Update();
    const int now = GetMachineTime();
    if (connected_ && bound_ && Elapsed(now, lastHeartbeat_) >= heartbeatIntervalMs_)
        SendHeartbeat(now);
    RequestMissingOnTimeout();
    ExpireFragmentSets(now);
    for (unsigned int read = 0; read < limits_.maxDatagramsPerUpdate; ++read) {
        sockaddr_in from{};
        const int length = socket_->ReceiveDatagram(from);
        if (length <= 0)
            break;
        CheckSource(from);
        ProcessDatagram(socket_->GetReceivedData(), static_cast<std::size_t>(length));
    }
    DeliverStoredPackets();
    ResendOutOfBandPackets();
}

void NetworkConnection::SendHeartbeat(int now)
{
    // The ping logged is the newest answered value before this heartbeat's placeholder is added.
    stats_.LogPing(GetPing());
    lastHeartbeat_ = now;
    // The placeholder stands at the front until the answer pushes the measured ping in front of
    // it, and GetPing skips placeholders.
    AddPing(kUnansweredPing);
    HeartbeatPacket heartbeat;
    heartbeat.SetHostID(LocalHostId());
    heartbeat.timestamp = static_cast<unsigned int>(now);
    Send(heartbeat);
}

void NetworkConnection::CheckSource(const sockaddr_in& from)
{
    // A peer behind NAT may change its port: log it, do not drop (the key decides).
    const sockaddr_in* remote = socket_->GetRemoteAddress();
    // A different address or port is only logged, at a limited rate, and the datagram is still
    // processed; authentication decides what is accepted.
    if (!connected_ || (from.sin_addr.s_addr == remote->sin_addr.s_addr && from.sin_port == remote->sin_port))
        return;
    if (sourceLog_.Allow()) {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
        LogMessage(LOG_WARNING, "Connection %d: datagram from unexpected address %s:%d", id_, dotted,
                   static_cast<int>(ntohs(from.sin_port)));
    }
}

// Hands out queued game packets in arrival order, and null when none wait.
std::unique_ptr<NetPacket> NetworkConnection::PopIncomingPacket()
{
    if (incoming_.empty())
        return nullptr;
    std::unique_ptr<NetPacket> packet = std::move(incoming_.front());
    incoming_.pop_front();
    return packet;
}

// The header is read by hand: bytes 0–1 hold the little-endian size, byte 2 the type, and in byte
// 3 the low four bits the host and bit 0x10 the out-of-band flag. The size field must lie between
// the header size and the datagram length. Statistics count the datagram before it is
// authenticated.
void NetworkConnection::ProcessDatagram(const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size < NetPacketHeader::kSize) {
        ++drops_.malformed;
        if (dropLog_.Allow())
            LogMessage(LOG_WARNING, "Invalid Packet Received.");
        return;
    }
    const unsigned int sizeField = LoadLittleEndian16(data);
    const unsigned int type = data[2];
    const bool outOfBand = (data[3] & 0x10) != 0;
    if (sizeField < NetPacketHeader::kSize || sizeField > size) {
        ++drops_.malformed;
        if (dropLog_.Allow())
            LogMessage(LOG_WARNING, "Invalid Packet Received");
        return;
    }
    if (statistics_)
        stats_.ProcessReceive(static_cast<PACKET_TYPE>(type), sizeField);
    std::vector<unsigned char> bytes(data, data + size);
    // A fragment flagged out of band goes to ReceiveSigned instead, where MayBeOutOfBand refuses
    // it.
    if (type == PACKET_FRAGMENT && !outOfBand)
        HandleFragment(std::move(bytes));
    else
        ReceiveSigned(std::move(bytes));
}

// Fragments are not checked on their own; the joined datagram carries the signature that
// ReceiveSigned checks. Sets are keyed by the packet number, and the pieces map keeps them ordered
// by index for joining.
void NetworkConnection::HandleFragment(std::vector<unsigned char> bytes)
{
    FragmentPacket fragment;
    if (!fragment.CopyInbound(bytes.data(), static_cast<unsigned int>(bytes.size()))) {
        ++drops_.malformed;
        return;
    }
    const unsigned int sequence = fragment.GetHeader().GetSequenceNumber();
    if (sequence <= lastDelivered_)
        return; // a late copy of a packet already delivered
    // sequence is above lastDelivered_ here, so the unsigned difference cannot wrap.
    if (sequence - lastDelivered_ > limits_.maxSequenceAhead) {
        ++drops_.tooFarAhead;
        return;
    }
    const unsigned int count = fragment.fragmentCount;
    const unsigned int index = fragment.fragmentNumber;
    // Every fragment but the last carries the same room, so a set's count is bounded by the
    // largest packet over the smallest room an MTU leaves.
    const unsigned int maxCount = limits_.maxAssembledPacketBytes / (kMinimumMtu - FragmentPacket::GetOverhead()) + 1;
    if (count == 0 || count > maxCount || index >= count || fragment.payload.empty()) {
        ++drops_.fragments;
        return;
    }
    const int now = GetMachineTime();
    auto found = fragmentSets_.find(sequence);
    if (found == fragmentSets_.end()) {
        if (fragmentSets_.size() >= limits_.maxOpenFragmentSets) {
            // The comparator is reversed, so min_element yields the set that has been open
            // longest, and that set is evicted to make space.
            auto oldest = std::min_element(fragmentSets_.begin(), fragmentSets_.end(), [now](const auto& a, const auto& b) {
                return Elapsed(now, a.second.createdAt) > Elapsed(now, b.second.createdAt);
            });
            fragmentSets_.erase(oldest);
            ++drops_.fragments;
        }
        FragmentSet set;
        set.count = count;
        set.createdAt = now;
        found = fragmentSets_.emplace(sequence, std::move(set)).first;
    }
    FragmentSet& set = found->second;
    // A fragment whose count disagrees with the set's is dropped, and the set stays open.
    if (set.count != count) {
        ++drops_.fragments;
        return;
    }
    if (set.pieces.count(index) != 0)
        return; // a repeated index is ignored
    // A set that would grow past the largest packet is discarded whole.
    if (set.bytes + fragment.payload.size() > limits_.maxAssembledPacketBytes) {
        fragmentSets_.erase(found);
        ++drops_.fragments;
        return;
    }
    set.bytes += fragment.payload.size();
    set.pieces.emplace(index, std::move(fragment.payload));
    if (set.pieces.size() < set.count)
        return;
    std::vector<unsigned char> joined;
    joined.reserve(set.bytes);
    for (const auto& [pieceIndex, piece] : set.pieces)
        joined.insert(joined.end(), piece.begin(), piece.end());
    fragmentSets_.erase(found);
    HandleAssembled(std::move(joined));
}

// The joined bytes get the same header checks again, and an assembled fragment is refused so that
// joining never nests.
void NetworkConnection::HandleAssembled(std::vector<unsigned char> bytes)
{
    if (bytes.size() < NetPacketHeader::kSize) {
        ++drops_.malformed;
        return;
    }
    const unsigned int sizeField = LoadLittleEndian16(bytes.data());
    const unsigned int type = bytes[2];
    if (sizeField < NetPacketHeader::kSize || sizeField > bytes.size() || type == PACKET_FRAGMENT) {
        ++drops_.malformed;
        return;
    }
    if (statistics_)
        stats_.ProcessReceive(static_cast<PACKET_TYPE>(type), static_cast<unsigned int>(bytes.size()));
    ReceiveSigned(std::move(bytes));
}

// The checks run in this order: reflection, out-of-band type, signature, default-key type, and
// only then the replay window, so unsigned datagrams can never move the window. Control packets
// skip ordering and are handled at once.
void NetworkConnection::ReceiveSigned(std::vector<unsigned char> bytes)
{
    const unsigned int type = bytes[2];
    const int hostId = bytes[3] & 0x0F;
    const bool outOfBand = (bytes[3] & 0x10) != 0;
    const unsigned int sequence = LoadLittleEndian32(&bytes[4]);

    const int local = LocalHostId();
    // A packet carrying this side's own host id is refused, and only when that id is in the range
    // 0 to 14.
    if (reflectionCheck_ && local >= 0 && local < 15 && hostId == local) {
        ++drops_.reflected;
        return;
    }
    if (outOfBand && !MayBeOutOfBand(type)) {
        ++drops_.outOfBandRefused;
        return;
    }
    const int key = keys_.Check(bytes.data(), bytes.size(), NetPacketHeader::kAuthenticationOffset,
                                NetPacketHeader::kAuthenticationSize);
    if (key < 0) {
        ++drops_.badAuthentication;
        if (dropLog_.Allow()) {
            LogMessage(LOG_ERROR, "Packet tossed due to bad authentication (sequence number: %d, pktType %d)",
                       static_cast<int>(sequence), static_cast<int>(type));
        }
        return;
    }
    if (keys_.IsDefaultKey(key) && !IsHandshakeType(type)) {
        ++drops_.defaultKeyRefused;
        if (dropLog_.Allow()) {
            LogMessage(LOG_ERROR, "Packet tossed: type %d signed with the default key (sequence number: %d)",
                       static_cast<int>(type), static_cast<int>(sequence));
        }
        return;
    }
    if (outOfBand) {
        if (!AcceptOutOfBandSequence(sequence)) {
            ++drops_.replayed;
            return;
        }
        std::unique_ptr<NetPacket> packet =
            Creator().CreatePacketFromDatagram(bytes.data(), static_cast<unsigned int>(bytes.size()));
        if (packet == nullptr) {
            ++drops_.malformed;
            return;
        }
        HandleLinkPacket(std::move(packet));
        return;
    }
    ReceiveInBand(std::move(bytes), !keys_.IsDefaultKey(key));
}

// The window is a 64-bit mask in which bit n marks highest minus n as seen. With highest 10, 12
// shifts the mask by 2 and becomes highest. 11 then tests bit 1, finds it clear and is accepted; a
// second 11 is refused, as is anything 64 or more below the highest. The first packet sets the
// base, whatever its number.
bool NetworkConnection::AcceptOutOfBandSequence(unsigned int sequence)
{
    if (!outOfBandSeen_) {
        outOfBandSeen_ = true;
        highestOutOfBand_ = sequence;
        outOfBandWindow_ = 1;
        return true;
    }
    if (sequence > highestOutOfBand_) {
        const unsigned int shift = sequence - highestOutOfBand_;
        outOfBandWindow_ = shift >= 64 ? 0 : outOfBandWindow_ << shift;
        outOfBandWindow_ |= 1;
        highestOutOfBand_ = sequence;
        return true;
    }
    const unsigned int behind = highestOutOfBand_ - sequence;
    if (behind >= 64 || (outOfBandWindow_ & (std::uint64_t{1} << behind)) != 0)
        return false;
    outOfBandWindow_ |= std::uint64_t{1} << behind;
    return true;
}

void NetworkConnection::ReceiveInBand(std::vector<unsigned char> bytes, bool sessionKey)
{
    const unsigned int sequence = LoadLittleEndian32(&bytes[4]);
    if (logEverything_)
        LogMessage(LOG_INFO, "Connection %d: Raw receive of packet seq num %d", id_, static_cast<int>(sequence));
    // Late copies of numbers already delivered are counted and dropped.
    if (sequence <= lastDelivered_) {
        if (ShouldLogResends()) {
            LogMessage(LOG_WARNING, "Connection %d: NetworkConnection: Duplicate packet received (seq num %d)", id_,
                       static_cast<int>(sequence));
        }
        if (statistics_)
            stats_.LogDuplicatePacketReceived(1);
        return;
    }
    // Packets too far ahead are not stored; RequestWindow asks for what fits instead.
    if (sequence - lastDelivered_ > limits_.maxSequenceAhead) {
        ++drops_.tooFarAhead;
        RequestWindow();
        return;
    }
    if (receiveStore_.count(sequence) != 0) {
        if (logEverything_)
            LogMessage(LOG_ERROR, "Connection %d: Insert of entry %d into receiveStore failed", id_, static_cast<int>(sequence));
        if (statistics_)
            stats_.LogDuplicatePacketReceived(1);
        return;
    }
    // The lowest session-signed number received is recorded. Once every packet through it has been
    // delivered, DropDefaultKeyWhenDelivered drops the default key, so earlier default-signed
    // packets that arrive as resends can still be checked until then.
    if (sessionKey && keys_.HasDefaultKey() && (!defaultKeyDropPending_ || sequence < defaultKeyDropSequence_)) {
        defaultKeyDropPending_ = true;
        defaultKeyDropSequence_ = sequence;
    }

    // Authenticated: from here on the number is used even when the payload does not parse, so
    // that one bad packet cannot stall the link.
    std::unique_ptr<NetPacket> packet =
        Creator().CreatePacketFromDatagram(bytes.data(), static_cast<unsigned int>(bytes.size()));
    if (packet == nullptr) {
        ++drops_.malformed;
        if (dropLog_.Allow())
            LogMessage(LOG_WARNING, "Connection %d: dropped packet %d of type %d that does not parse", id_,
                       static_cast<int>(sequence), static_cast<int>(bytes[2]));
    }

    // With nothing stored, the next packet in line is delivered at once without touching
    // receiveStore_.
    if (receiveStore_.empty() && sequence == lastDelivered_ + 1) {
        lastDelivered_ = sequence;
        Deliver(std::move(packet));
        DropDefaultKeyWhenDelivered();
        return;
    }
    if (receiveStore_.empty()) {
        // Resend bounds are exclusive at both ends: lastDelivered_ 5 and an arrival of 9 ask for
        // 6, 7 and 8.
        RequestResend(lastDelivered_, sequence);
        if (ShouldLogResends()) {
            LogMessage(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d", id_, static_cast<int>(lastDelivered_),
                       static_cast<int>(sequence));
        }
        if (statistics_)
            stats_.LogRetransmitRequest(static_cast<int>(sequence - lastDelivered_));
    } else {
        const unsigned int highest = receiveStore_.rbegin()->first;
        // Only an arrival beyond the stored run asks again: with 9 stored, 12 asks for 10 and 11,
        // while an arrival that fills an earlier gap asks for nothing.
        if (sequence > highest + 1) {
            RequestResend(highest, sequence);
            if (ShouldLogResends()) {
                LogMessage(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d (it->first == %d)", id_,
                           static_cast<int>(highest), static_cast<int>(sequence), static_cast<int>(highest));
            }
            if (statistics_)
                stats_.LogRetransmitRequest(static_cast<int>(sequence - highest));
        }
    }
    ReceiveStoreEntry entry;
    entry.packet = std::move(packet);
    receiveStore_.emplace(sequence, std::move(entry));
    if (logEverything_)
        LogMessage(LOG_INFO, "Connection %d: Inserting entry %d into receiveStore", id_, static_cast<int>(sequence));
}

// Sent as a kept control packet, so the request is repeated if no ack comes back.
void NetworkConnection::RequestResend(unsigned int first, unsigned int last)
{
    RequestResendPacket request;
    request.SetHostID(LocalHostId());
    request.firstSequenceNumber = first;
    request.lastSequenceNumber = last;
    SendOutOfBand(request, true);
}

// limit is one past the furthest number ReceiveInBand accepts. With lastDelivered_ 100,
// maxSequenceAhead 64 and nothing stored, limit is 165, and the request covers 101 to 164.
void NetworkConnection::RequestWindow()
{
    // The peer is further ahead than the window takes: ask for what fits, once per gap time-out,
    // so that the link catches up instead of dropping everything from now on.
    const unsigned int limit = lastDelivered_ + limits_.maxSequenceAhead + 1;
    const unsigned int first = receiveStore_.empty() ? lastDelivered_ : receiveStore_.rbegin()->first;
    const int now = GetMachineTime();
    // Nothing is sent when no number is missing below the limit, or when the same limit was asked
    // for within the gap time-out.
    if (first + 1 >= limit || (limit == windowRequestLimit_ && Elapsed(now, windowRequestTime_) <= gapTimeoutMs_))
        return;
    windowRequestLimit_ = limit;
    windowRequestTime_ = now;
    RequestResend(first, limit);
    if (ShouldLogResends()) {
        LogMessage(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d (window)", id_, static_cast<int>(first),
                   static_cast<int>(limit));
    }
}

// The walk runs in ascending order. An entry that follows a gap starts its timer on the first
// pass, and after gapTimeoutMs_ it asks for the gap, then clears gapSeen so the timer starts
// again. With lastDelivered_ 5 and 8 and 9 stored, only 8 times the gap of 6 and 7.
void NetworkConnection::RequestMissingOnTimeout()
{
    // Every open gap whose time is up is asked for again, not only the first: under steady loss
    // gaps queue up, and serving one per time-out would let the link fall ever further behind.
    const int now = GetMachineTime();
    unsigned int previous = lastDelivered_;
    for (auto& [sequence, entry] : receiveStore_) {
        if (sequence != previous + 1) {
            if (!entry.gapSeen) {
                entry.gapSeen = true;
                entry.gapTime = now;
            } else {
                if (Elapsed(now, entry.gapTime) > gapTimeoutMs_) {
                    RequestResend(previous, sequence);
                    if (ShouldLogResends()) {
                        LogMessage(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d based on timeout", id_,
                                   static_cast<int>(previous), static_cast<int>(sequence));
                    }
                    if (statistics_)
                        stats_.LogRetransmitRequest(static_cast<int>(sequence - previous));
                    entry.gapSeen = false;
                }
            }
        }
        previous = sequence;
    }
}

// The run is released only while it stays consecutive, so the first gap halts delivery until its
// packets arrive.
void NetworkConnection::DeliverStoredPackets()
{
    while (!receiveStore_.empty() && receiveStore_.begin()->first == lastDelivered_ + 1) {
        std::unique_ptr<NetPacket> packet = std::move(receiveStore_.begin()->second.packet);
        receiveStore_.erase(receiveStore_.begin());
        ++lastDelivered_;
        Deliver(std::move(packet));
    }
    DropDefaultKeyWhenDelivered();
}

void NetworkConnection::Deliver(std::unique_ptr<NetPacket> packet)
{
    // A number whose payload failed to parse is stored as null; it still advances lastDelivered_
    // but is handed to no one.
    if (packet != nullptr)
        HandleLinkPacket(std::move(packet));
}

void NetworkConnection::DropDefaultKeyWhenDelivered()
{
    if (defaultKeyDropPending_ && lastDelivered_ >= defaultKeyDropSequence_) {
        keys_.DropDefaultKey();
        defaultKeyDropPending_ = false;
    }
}

// Heartbeats, their answers, resend requests and acks are consumed here. Every other type is
// queued for PopIncomingPacket.
void NetworkConnection::HandleLinkPacket(std::unique_ptr<NetPacket> packet)
{
    if (logEverything_) {
        LogMessage(LOG_INFO, "Connection %d: Processing packet %d, type %s", id_,
                   static_cast<int>(packet->GetHeader().GetSequenceNumber()), GetPacketTypeAsText(packet->GetPacketType()));
    }
    switch (packet->GetPacketType()) {
    case PACKET_HEARTBEAT: {
        const auto& heartbeat = static_cast<const HeartbeatPacket&>(*packet);
        HeartbeatResponsePacket response;
        response.SetHostID(LocalHostId());
        response.remoteTimestamp = heartbeat.timestamp;
        response.localTimestamp = static_cast<unsigned int>(GetMachineTime());
        // lastDelivered_ serves as the acknowledgement that lets the peer trim its transmitStore_.
        response.ackSequenceNumber = lastDelivered_;
        Send(response);
        return;
    }
    case PACKET_HEARTBEAT_RESPONSE: {
        const auto& response = static_cast<const HeartbeatResponsePacket&>(*packet);
        // The timestamp that comes back is this side's own send time, so the difference is the
        // round trip in local milliseconds.
        AddPing(static_cast<unsigned int>(GetMachineTime()) - response.remoteTimestamp);
        // Records numbered below the ack are dropped; the record with the ack's own number stays.
        while (!transmitStore_.empty() && transmitStore_.front().sequence < response.ackSequenceNumber)
            transmitStore_.pop_front();
        return;
    }
    case PACKET_REQUEST_RESEND: {
        const auto& request = static_cast<const RequestResendPacket&>(*packet);
        LinkControlAckPacket ack;
        ack.SetHostID(LocalHostId());
        // The ack names the request's own out-of-band number, and it is sent unkept so that acks
        // are never resent or acknowledged.
        ack.ackSequenceNumber = request.GetHeader().GetSequenceNumber();
        SendOutOfBand(ack, false);
        ResendTransmitRange(request.firstSequenceNumber, request.lastSequenceNumber);
        return;
    }
    case PACKET_LINK_CONTROL_ACK: {
        const unsigned int acknowledged = static_cast<const LinkControlAckPacket&>(*packet).ackSequenceNumber;
        auto found = std::find_if(outOfBandStore_.begin(), outOfBandStore_.end(),
                                  [acknowledged](const TransmitRecord& record) { return record.sequence == acknowledged; });
        // An ack that matches no kept record is ignored.
        if (found != outOfBandStore_.end())
            outOfBandStore_.erase(found);
        return;
    }
    default:
        incoming_.push_back(std::move(packet));
        return;
    }
}

// transmitStore_ is in ascending order because Send appends, so the walk stops at the first number
// not below last. Only numbers strictly between first and last are sent.
void NetworkConnection::ResendTransmitRange(unsigned int first, unsigned int last)
{
    unsigned int resent = 0;
    for (const TransmitRecord& record : transmitStore_) {
        if (record.sequence >= last)
            break;
        if (record.sequence > first) {
            SendRecord(record);
            ++resent;
        }
    }
    if (logResends_) {
        LogMessage(LOG_ERROR, "Connection %d: Resending transmit packets %d to %d", id_, static_cast<int>(first),
                   static_cast<int>(last));
    }
    if (statistics_)
        stats_.LogRetransmit(static_cast<int>(last - first));
}

void NetworkConnection::ResendOutOfBandPackets()
{
    const int now = GetMachineTime();
    for (auto it = outOfBandStore_.begin(); it != outOfBandStore_.end();) {
        // The count is checked before the time. With the default limit of one, a record goes out,
        // is resent once after the time-out, and is removed on the next update.
        if (it->resendCount >= maxOutOfBandResends_) {
            it = outOfBandStore_.erase(it);
            continue;
        }
        if (Elapsed(now, it->lastSendTime) > outOfBandTimeoutMs_) {
            SendRecord(*it);
            if (statistics_)
                stats_.LogRetransmit(1);
            it->lastSendTime = now;
            ++it->resendCount;
            if (ShouldLogResends()) {
                LogMessage(LOG_ERROR, "Connection %d: Resending control packet %d because of ack timeout", id_,
                           static_cast<int>(it->sequence));
            }
        }
        ++it;
    }
}

void NetworkConnection::ExpireFragmentSets(int now)
{
    for (auto it = fragmentSets_.begin(); it != fragmentSets_.end();) {
        // Sets for a packet already delivered, for example by a whole resend, are removed along
        // with sets older than fragmentSetTimeoutMs.
        if (it->first <= lastDelivered_ || Elapsed(now, it->second.createdAt) > limits_.fragmentSetTimeoutMs) {
            it = fragmentSets_.erase(it);
            ++drops_.fragments;
        } else {
            ++it;
        }
    }
}

void NetworkConnection::AddPing(unsigned int value)
{
    // Trimming to one below the limit before the push keeps the size at the limit. After
    // ShortenPingHistory, 24 entries fall to 5, and the new one makes 6.
    while (!pingHistory_.empty() && pingHistory_.size() >= pingHistoryLimit_)
        pingHistory_.pop_back();
    pingHistory_.push_front(value);
}

// Returns the newest answered ping, or kUnansweredPing when every entry is a placeholder.
unsigned int NetworkConnection::GetPing() const
{
    for (const unsigned int ping : pingHistory_) {
        if (ping != kUnansweredPing)
            return ping;
    }
    return kUnansweredPing;
}

bool NetworkConnection::IsPingHistoryAll(unsigned int value) const
{
    // An empty history counts as all of any value.
    return std::all_of(pingHistory_.begin(), pingHistory_.end(), [value](unsigned int ping) { return ping == value; });
}

void NetworkConnection::ShortenPingHistory()
{
    // The AddPing that follows cuts the history to 6 entries at once, with a 0 at the front.
    pingHistoryLimit_ = 6;
    AddPing(0);
}

} // namespace GAME
