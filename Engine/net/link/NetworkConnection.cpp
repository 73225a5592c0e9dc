#include "net/link/NetworkConnection.h"

#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/packets/NetPacket.h"
#include "net/packets/control/FragmentPacket.h"
#include "net/packets/control/HeartbeatPacket.h"
#include "net/packets/control/HeartbeatResponsePacket.h"
#include "net/packets/control/LinkControlAckPacket.h"
#include "net/packets/control/RequestResendPacket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace GAME {

namespace {

// Log lines name a connection by a number of its own (not its address).
std::atomic<int> gNextConnectionId{1};

// Heartbeats ask the peer to acknowledge this many unanswered heartbeats and answers at most.
constexpr unsigned int kControlAcknowledgementThreshold = 32;
// Heartbeats remembered for measuring the round trip.
constexpr std::size_t kMaxPendingHeartbeats = 64;
// Buffers of sent packets are kept for reuse up to this size and this many.
constexpr std::size_t kRecycledBufferBytes = 4096;
constexpr std::size_t kMaxSpareBuffers = 256;
// Fragment bytes that may reach the peer at once: what the least receive buffer a socket asks for
// holds in full-size datagrams (the system grants twice the bytes asked, as it counts its
// bookkeeping too, and a full-size datagram costs about twice its payload).
constexpr std::uint64_t kFragmentBurstBytes = UdpSocket::kBufferBytes;
// A packet is given up when it went this many times again and at least this many of the longest
// time-outs have passed since it first went, and the peer still misses it.
constexpr unsigned int kResendsBeforeGivingUp = 8;
constexpr std::int64_t kLongestTimeoutsBeforeGivingUp = 8;

// The packets a peer may sign with the default key: those of the connect handshake, which run
// before the session key exists.
bool IsHandshakeType(unsigned int type)
{
    return type == PACKET_SERVER_CONNECT_REQUEST || type == PACKET_SERVER_CONNECT_ACK ||
           type == PACKET_SERVER_CONNECT_REJECT;
}

bool MayBeOutOfBand(unsigned int type)
{
    return type == PACKET_REQUEST_RESEND || type == PACKET_LINK_CONTROL_ACK;
}

// Heartbeats and their answers carry the acknowledgements: they go whatever the window says.
bool IsControlType(unsigned int type)
{
    return type == PACKET_HEARTBEAT || type == PACKET_HEARTBEAT_RESPONSE;
}

// Wrapping difference of two machine times.
int Elapsed(int now, int then)
{
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

std::int64_t NowUs()
{
    return GetPerformanceCounter() / 1000;
}

FragmentAssembler::Limits FragmentLimits(const NetworkSettings& settings)
{
    FragmentAssembler::Limits limits;
    limits.maxAssembledBytes = settings.maxAssembledPacketBytes;
    limits.maxOpenSets = settings.maxOpenFragmentSets;
    // A set waits for the next pass of its packet: the longest time-out of the request for it and
    // the way of the request and of the pass.
    const std::int64_t timeoutMs =
        std::max<std::int64_t>(settings.fragmentSetTimeoutMs, std::int64_t{2} * settings.maxRetransmitTimeoutMs);
    limits.setTimeoutMs = static_cast<int>(std::min<std::int64_t>(timeoutMs, std::numeric_limits<int>::max()));
    limits.minimumSliceBytes = NetworkConnection::kMinimumMtu - FragmentPacket::GetOverhead();
    return limits;
}

SendWindow::Limits WindowLimits(const NetworkSettings& settings)
{
    SendWindow::Limits limits;
    limits.initialPackets = settings.initialWindowPackets;
    limits.minimumPackets = settings.minWindowPackets;
    limits.maximumPackets = settings.maxWindowPackets;
    limits.maximumBytes = settings.maxWindowBytes;
    return limits;
}

} // namespace

NetworkConnection::NetworkConnection(const NetworkSettings& settings)
    : pacer_(kFragmentBurstBytes, settings.maxAssembledPacketBytes), window_(WindowLimits(settings)),
      fragments_(FragmentLimits(settings)), keys_(settings.defaultKeyText),
      roundTrip_(std::int64_t{settings.initialRetransmitTimeoutMs} * 1000, settings.minRetransmitTimeoutUs,
                 std::int64_t{settings.maxRetransmitTimeoutMs} * 1000),
      id_(gNextConnectionId++)
{
    Reset(settings);
    socket_ = std::make_unique<UdpSocket>();
    RequestReceiveBuffer();
}

NetworkConnection::NetworkConnection(int handle, unsigned long address, const NetworkSettings& settings)
    : pacer_(kFragmentBurstBytes, settings.maxAssembledPacketBytes), window_(WindowLimits(settings)),
      fragments_(FragmentLimits(settings)), keys_(settings.defaultKeyText),
      roundTrip_(std::int64_t{settings.initialRetransmitTimeoutMs} * 1000, settings.minRetransmitTimeoutUs,
                 std::int64_t{settings.maxRetransmitTimeoutMs} * 1000),
      id_(gNextConnectionId++)
{
    Reset(settings);
    socket_ = std::make_unique<UdpSocket>(handle);
    RequestReceiveBuffer();
    if (!socket_->Accept(socket_.get()))
        LogMessage(LOG_ERROR, "NetworkConnection socket accept error.");
    port_ = socket_->GetLocalPort();
    boundAddress_ = address;
    bound_ = true;
}

NetworkConnection::~NetworkConnection()
{
    socket_->Disconnect();
    connected_ = false;
}

void NetworkConnection::RequestReceiveBuffer()
{
    // Room for the largest packet at once: a peer that sends its fragments faster than this side
    // reads (an older one) loses none. The system counts about twice a full datagram's payload.
    const std::uint64_t wanted = std::uint64_t{2} * limits_.maxAssembledPacketBytes;
    const int asked = static_cast<int>(std::min<std::uint64_t>(wanted, std::numeric_limits<int>::max() / 2));
    const int granted = socket_->SetReceiveBufferBytes(asked);
    if (granted > 0 && static_cast<std::uint64_t>(granted) < wanted) {
        LogMessage(LOG_INFO,
                   "Connection %d: the system grants a receive buffer of %d bytes, less than the largest packet of %u "
                   "bytes takes; fragments a peer sends while this side does not read may be lost and go again",
                   id_, granted, limits_.maxAssembledPacketBytes);
    }
}

void NetworkConnection::Reset(const NetworkSettings& settings)
{
    limits_ = settings;
    port_ = -1;
    bound_ = false;
    connected_ = false;
    nextSequence_ = 1;
    lastDelivered_ = 0;
    SetMTU(settings.mtu);
    nextOutOfBandSequence_ = 0;
    maxOutOfBandResends_ = 1;
    pingHistoryLimit_ = 24;
    heartbeatIntervalMs_ = 5000;
    lastHeartbeat_ = GetMachineTime();
    lastReceiveTime_ = lastHeartbeat_;
    pingHistory_.assign(24, 0);
    logEverything_ = false;
    logResends_ = true;
    statistics_ = false;
    testDropPercentage_ = 0;
}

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

bool NetworkConnection::Connect(const char* host, int port)
{
    sockaddr_in address{};
    if (!Socket::BuildAddress(address, host, port)) {
        LogMessage(LOG_ERROR, "NetworkConnection Connect Error.  Unable to resolve host address.");
        return false;
    }
    socket_->SetRemoteAddress(address);
    connected_ = !dropped_;
    return true;
}

bool NetworkConnection::Connect(unsigned long address, unsigned short port)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = port;
    remote.sin_addr.s_addr = static_cast<in_addr_t>(address);
    socket_->SetRemoteAddress(remote);
    connected_ = !dropped_;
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

void NetworkConnection::FlushSends()
{
    if (socket_->GetQueuedDatagramCount() > 0)
        socket_->FlushQueuedDatagrams();
}

int NetworkConnection::SendKept(const std::vector<unsigned char>& bytes)
{
    if (path_ || batchDepth_ == 0)
        return SendNow(bytes.data(), bytes.size());
    socket_->QueueDatagram(bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

int NetworkConnection::SendNow(const unsigned char* data, std::size_t length)
{
    const int size = static_cast<int>(length);
    if (path_)
        return path_(data, size);
    FlushSends(); // what was sent before goes first
    return SendToSocket(data, size);
}

std::vector<unsigned char> NetworkConnection::TakeBuffer()
{
    if (spareBuffers_.empty())
        return {};
    std::vector<unsigned char> buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    return buffer;
}

void NetworkConnection::RecycleBuffer(std::vector<unsigned char>&& buffer)
{
    if (buffer.capacity() == 0 || buffer.capacity() > kRecycledBufferBytes || spareBuffers_.size() >= kMaxSpareBuffers)
        return;
    buffer.clear();
    spareBuffers_.push_back(std::move(buffer));
}

void NetworkConnection::ForgetResentHeartbeat(const TransmitRecord& record)
{
    // An answer to a heartbeat that went twice cannot tell which copy it answers.
    if (record.bytes[2] != PACKET_HEARTBEAT || record.bytes.size() < NetPacketHeader::kSize + 4)
        return;
    const unsigned int timestamp = LoadLittleEndian32(&record.bytes[NetPacketHeader::kSize]);
    auto pending = std::find_if(pendingHeartbeats_.begin(), pendingHeartbeats_.end(),
                                [timestamp](const PendingHeartbeat& heartbeat) { return heartbeat.timestamp == timestamp; });
    if (pending != pendingHeartbeats_.end())
        pending->resent = true;
}

int NetworkConnection::SendRecord(TransmitRecord& record)
{
    // A packet signed before the session key existed is signed again, so that the peer, which
    // refuses such packets under the default key, takes it now.
    if (record.keyGeneration != keys_.GetGeneration()) {
        keys_.Sign(record.bytes.data(), record.bytes.size(), NetPacketHeader::kAuthenticationOffset,
                   NetPacketHeader::kAuthenticationSize);
        record.keyGeneration = keys_.GetGeneration();
    }
    const std::size_t size = record.bytes.size();
    const std::size_t room = mtu_ - FragmentPacket::GetOverhead();
    // A packet keeps the fragments it was first cut to, which the peer may be joining, as long as
    // the MTU carries them.
    const bool keepsItsCut = record.sliceBytes > 0 && record.sliceBytes <= room;
    if (!keepsItsCut && size <= mtu_)
        return SendKept(record.bytes);
    if (record.fragmentsSent < record.fragmentCount)
        return 0; // its pass is still going out: it sends every fragment anyway
    if (!keepsItsCut) {
        record.sliceBytes = static_cast<unsigned int>(room);
        record.fragmentCount = static_cast<unsigned int>((size + room - 1) / room);
    }
    record.fragmentsSent = 0;
    ++openPasses_;
    return SendFragments(record);
}

int NetworkConnection::SendFragments(TransmitRecord& record)
{
    // The pass keeps the cut it started with, whatever the MTU became meanwhile.
    const std::size_t size = record.bytes.size();
    const std::size_t room = record.sliceBytes;
    int result = 0;
    bool sent = false;
    FragmentPacket fragment;
    fragment.SetHostID(record.bytes[3] & 0x0F);
    fragment.GetHeader().SetSequenceNumber(record.sequence);
    fragment.fragmentCount = record.fragmentCount;
    while (record.fragmentsSent < record.fragmentCount) {
        const std::size_t begin = std::size_t{record.fragmentsSent} * room;
        const std::size_t end = std::min(size, begin + room);
        const std::uint64_t datagram = end - begin + FragmentPacket::GetOverhead();
        if (!pacer_.MayGo(datagram))
            break;
        fragment.fragmentNumber = record.fragmentsSent;
        fragment.payload.assign(record.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                record.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        const unsigned int fragmentSize = fragment.PrepareOutBuffer();
        keys_.Sign(fragment.GetOutBuffer(), fragmentSize, NetPacketHeader::kAuthenticationOffset,
                   NetPacketHeader::kAuthenticationSize);
        result = SendNow(fragment.GetOutBuffer(), fragmentSize);
        pacer_.OnSent(datagram);
        ++record.fragmentsSent;
        sent = true;
    }
    if (!sent)
        return result;
    if (record.fragmentsSent == record.fragmentCount) {
        record.passEnd = pacer_.GetSent();
        --openPasses_;
    }
    // The packet is still on its way out: the time-out for its acknowledgement runs from now.
    retransmitTimerUs_ = NowUs();
    probeDue_ = true;
    return result;
}

void NetworkConnection::ContinuePasses()
{
    for (TransmitRecord& record : transmitStore_) {
        if (openPasses_ == 0)
            break;
        if (record.fragmentsSent >= record.fragmentCount)
            continue;
        if (record.sequence <= acknowledged_) {
            // It arrived from an earlier pass meanwhile.
            record.fragmentsSent = record.fragmentCount;
            --openPasses_;
            continue;
        }
        SendFragments(record);
        if (record.fragmentsSent < record.fragmentCount)
            break; // the peer has no room for more now
    }
    SendProbe();
}

void NetworkConnection::SendProbe()
{
    // A heartbeat behind fragments: its answer tells that the peer read them.
    if (probeDue_)
        SendHeartbeat(false);
}

bool NetworkConnection::IsPassUnread(const TransmitRecord& record) const
{
    return record.fragmentCount > 0 &&
           (record.fragmentsSent < record.fragmentCount || pacer_.GetRead() < record.passEnd);
}

const NetworkConnection::TransmitRecord* NetworkConnection::FindRecord(unsigned int sequence) const
{
    // The store holds every number from its first on, in order.
    if (transmitStore_.empty() || sequence < transmitStore_.front().sequence)
        return nullptr;
    const std::size_t index = sequence - transmitStore_.front().sequence;
    return index < transmitStore_.size() ? &transmitStore_[index] : nullptr;
}

void NetworkConnection::AuthenticatePacket(unsigned char* data, unsigned int length, unsigned int offset,
                                           unsigned int size) const
{
    keys_.Sign(data, length, offset, size);
}

bool NetworkConnection::CheckPacketAuthentication(unsigned char* data, unsigned int length, unsigned int offset,
                                                  unsigned int size) const
{
    return keys_.Check(data, length, offset, size) >= 0;
}

NetworkConnection::DropCounts NetworkConnection::GetDropCounts() const
{
    DropCounts counts = drops_;
    counts.fragments += fragments_.GetDiscarded();
    return counts;
}

int NetworkConnection::Send(NetPacket& packet)
{
    if (!bound_ || !connected_) {
        LogMessage(LOG_WARNING, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    NetPacketHeader& header = packet.GetHeader();
    if (header.IsOutOfBand()) {
        const unsigned int size = packet.PrepareOutBuffer();
        keys_.Sign(packet.GetOutBuffer(), size, NetPacketHeader::kAuthenticationOffset,
                   NetPacketHeader::kAuthenticationSize);
        const int result = SendNow(packet.GetOutBuffer(), size);
        if (statistics_)
            stats_.ProcessTransmit(packet);
        return result;
    }

    const unsigned int size = packet.PrepareOutBuffer();
    if (size > limits_.maxAssembledPacketBytes) {
        LogMessage(LOG_ERROR, "Packet (%s) of %u bytes is larger than a link carries (%u bytes); not sent.",
                   GetPacketTypeAsText(packet.GetPacketType()), size, limits_.maxAssembledPacketBytes);
        return 0;
    }
    if (statistics_)
        stats_.ProcessTransmit(packet);
    std::vector<unsigned char> bytes = TakeBuffer();
    bytes.assign(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    if (size > mtu_) {
        const unsigned int room = mtu_ - FragmentPacket::GetOverhead();
        LogMessage(LOG_WARNING, "Packet (%s) exceeds MTU of %d.  Fragmenting into %d fragments.",
                   GetPacketTypeAsText(packet.GetPacketType()), static_cast<int>(mtu_),
                   static_cast<int>((size + room - 1) / room));
    }
    if (IsControlType(packet.GetPacketType())) {
        header.SetSequenceNumber(nextSequence_);
        return Transmit(std::move(bytes), true);
    }

    sendQueueBytes_ += bytes.size();
    sendQueue_.push_back(QueuedPacket{std::move(bytes)});
    PumpSendQueue();
    CheckBufferLimits();
    if (!sendQueue_.empty())
        return static_cast<int>(size); // waits for the window
    header.SetSequenceNumber(lastPacketSequence_);
    return lastPacketResult_;
}

int NetworkConnection::SendHandshake(NetPacket& packet)
{
    if (!bound_ || !connected_ || !IsHandshakeType(packet.GetPacketType()))
        return 0;
    NetPacketHeader& header = packet.GetHeader();
    header.SetSequenceNumber(0);
    const unsigned int size = packet.PrepareOutBuffer();
    const std::size_t key = keys_.HasDefaultKey() ? 0 : keys_.GetKeyCount() - 1;
    keys_.SignWithKey(key, packet.GetOutBuffer(), size, NetPacketHeader::kAuthenticationOffset,
                      NetPacketHeader::kAuthenticationSize);
    if (statistics_)
        stats_.ProcessTransmit(packet);
    return SendNow(packet.GetOutBuffer(), size);
}

bool NetworkConnection::HasSessionKey() const
{
    return keys_.GetKeyCount() > (keys_.HasDefaultKey() ? 1u : 0u);
}

int NetworkConnection::Transmit(std::vector<unsigned char> bytes, bool control)
{
    TransmitRecord record;
    record.sequence = nextSequence_++;
    record.control = control;
    record.firstSentUs = NowUs();
    StoreLittleEndian32(&bytes[4], record.sequence);
    keys_.Sign(bytes.data(), bytes.size(), NetPacketHeader::kAuthenticationOffset,
               NetPacketHeader::kAuthenticationSize);
    record.keyGeneration = keys_.GetGeneration();
    record.bytes = std::move(bytes);
    const std::size_t size = record.bytes.size();
    if (control) {
        ++controlUnacknowledged_;
    } else {
        if (packetsInFlight_ == 0) {
            retransmitTimerUs_ = NowUs();
            retransmitAttempts_ = 0;
        }
        ++packetsInFlight_;
        bytesInFlight_ += size;
        ++sentSinceAckRequest_;
    }
    transmitStoreBytes_ += size;
    const int result = SendRecord(record);
    if (!control) {
        lastPacketSequence_ = record.sequence;
        lastPacketResult_ = result;
    }
    transmitStore_.push_back(std::move(record));
    SendProbe();
    return result;
}

void NetworkConnection::PumpSendQueue()
{
    while (!sendQueue_.empty() && connected_) {
        QueuedPacket& next = sendQueue_.front();
        if (!window_.CanSend(packetsInFlight_, bytesInFlight_, next.bytes.size()))
            break;
        std::vector<unsigned char> bytes = std::move(next.bytes);
        sendQueue_.pop_front();
        sendQueueBytes_ -= bytes.size();
        Transmit(std::move(bytes), false);
        // Ask for acknowledgements twice a window, so that the window keeps moving.
        if (sentSinceAckRequest_ >= std::max(1u, window_.GetPackets() / 2))
            SendHeartbeat(false);
    }
}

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
    OutOfBandRecord record;
    record.bytes = TakeBuffer();
    record.bytes.assign(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    record.sequence = packet.GetHeader().GetSequenceNumber();
    record.keyGeneration = keys_.GetGeneration();
    record.firstSentUs = NowUs();
    record.lastSentUs = record.firstSentUs;
    if (statistics_)
        stats_.ProcessTransmit(packet);
    // 1 to 100, from the generator's range of 0 to 32767.
    const float draw = static_cast<float>(testDropRandom_() % 32768u) * (1.0f / 32767.0f) * 99.0f + 1.0f;
    const bool drop = !(static_cast<float>(testDropPercentage_) < draw);
    if (drop && logEverything_) {
        LogMessage(LOG_WARNING, "Connection %d: Dropped control transmit packet (sequence number %d) for testing", id_,
                   static_cast<int>(record.sequence));
    }
    if (!keep) {
        const int result = drop ? 0 : SendNow(record.bytes.data(), record.bytes.size());
        RecycleBuffer(std::move(record.bytes));
        return result;
    }
    outOfBandStore_.push_back(std::move(record));
    return drop ? 0 : SendKept(outOfBandStore_.back().bytes);
}

void NetworkConnection::Update()
{
    if (dropped_)
        return;
    const SendBatch batch(*this);
    socket_->Update();
    dropLog_.Flush();
    sourceLog_.Flush();
    resendLog_.Flush();
    const int now = GetMachineTime();
    const std::int64_t nowUs = NowUs();
    resendBytesThisFrame_ = 0;
    if (connected_ && bound_ && Elapsed(now, lastHeartbeat_) >= heartbeatIntervalMs_)
        SendHeartbeat(true);
    RequestMissingOnTimeout();
    fragments_.Expire(lastDelivered_, now);
    readStartMs_ = now;
    for (unsigned int read = 0; read < limits_.maxDatagramsPerUpdate && !dropped_; ++read) {
        sockaddr_in from{};
        std::size_t length = 0;
        if (socket_->ReceiveDatagram(from, length) != UdpSocket::ReadResult::Datagram)
            break;
        CheckSource(from);
        source_ = &from;
        Process(socket_->GetReceivedDataForChange(), length);
        source_ = nullptr;
    }
    if (dropped_)
        return;
    DeliverStoredPackets();
    ResendOutOfBandPackets();
    ContinuePasses();
    CheckRetransmitTimer(nowUs);
    PumpSendQueue();
    // What went out this frame is followed by a request for its acknowledgement, unless one is
    // on its way already and the window has room; answers pile up until there are enough of them.
    const bool awaitingAnswer = !pendingHeartbeats_.empty();
    if ((sentSinceAckRequest_ > 0 && (!awaitingAnswer || !sendQueue_.empty())) ||
        (controlUnacknowledged_ >= kControlAcknowledgementThreshold && !awaitingAnswer)) {
        SendHeartbeat(false);
    }
    pacer_.EndFrame();
    CheckBufferLimits();
}

void NetworkConnection::SendHeartbeat(bool interval)
{
    if (!connected_ || !bound_ || !HasSessionKey())
        return;
    const int now = GetMachineTime();
    if (interval) {
        // Only the regular heartbeats count towards a lost peer; the others ask for acknowledgements.
        stats_.LogPing(GetPing());
        lastHeartbeat_ = now;
        AddPing(kUnansweredPing);
    }
    const std::int64_t nowUs = NowUs();
    while (!pendingHeartbeats_.empty() &&
           (pendingHeartbeats_.size() >= kMaxPendingHeartbeats ||
            nowUs - pendingHeartbeats_.front().sentUs > roundTrip_.GetMaximumTimeoutUs())) {
        pendingHeartbeats_.pop_front();
    }
    pendingHeartbeats_.push_back(PendingHeartbeat{static_cast<unsigned int>(now), nowUs, false, pacer_.GetSentMark()});
    sentSinceAckRequest_ = 0;
    probeDue_ = false;
    HeartbeatPacket heartbeat;
    heartbeat.SetHostID(LocalHostId());
    heartbeat.timestamp = static_cast<unsigned int>(now);
    Send(heartbeat);
}

void NetworkConnection::CheckSource(const sockaddr_in& from)
{
    // A peer behind NAT may change its port: log it, do not drop (the key decides).
    const sockaddr_in* remote = socket_->GetRemoteAddress();
    if (!connected_ || (from.sin_addr.s_addr == remote->sin_addr.s_addr && from.sin_port == remote->sin_port))
        return;
    sourceLog_.Log(LOG_WARNING, "Connection %d: datagram from unexpected address %s:%d", id_,
                   NetworkAddressText(from).c_str(), static_cast<int>(ntohs(from.sin_port)));
}

std::unique_ptr<NetPacket> NetworkConnection::PopIncomingPacket()
{
    if (incoming_.empty())
        return nullptr;
    std::unique_ptr<NetPacket> packet = std::move(incoming_.front());
    incoming_.pop_front();
    return packet;
}

void NetworkConnection::ProcessDatagram(const unsigned char* data, std::size_t size, const sockaddr_in* from)
{
    if (data == nullptr) {
        Process(nullptr, size);
        return;
    }
    scratch_.assign(data, data + size);
    readStartMs_ = GetMachineTime();
    source_ = from;
    Process(scratch_.data(), size);
    source_ = nullptr;
}

void NetworkConnection::Process(unsigned char* data, std::size_t size)
{
    if (dropped_)
        return;
    if (size == 0) {
        ++drops_.empty;
        return;
    }
    if (data == nullptr || size < NetPacketHeader::kSize) {
        ++drops_.malformed;
        dropLog_.Log(LOG_WARNING, "Invalid Packet Received.");
        return;
    }
    const unsigned int sizeField = LoadLittleEndian16(data);
    if (sizeField < NetPacketHeader::kSize || sizeField > size) {
        ++drops_.malformed;
        dropLog_.Log(LOG_WARNING, "Invalid Packet Received");
        return;
    }
    if (statistics_)
        stats_.ProcessReceive(static_cast<PACKET_TYPE>(data[2]), sizeField);
    Receive(data, size);
}

void NetworkConnection::Receive(unsigned char* data, std::size_t size)
{
    const unsigned int type = data[2];
    const int hostId = data[3] & 0x0F;
    const bool outOfBand = (data[3] & 0x10) != 0;
    const unsigned int sequence = LoadLittleEndian32(&data[4]);

    const int local = LocalHostId();
    if (reflectionCheck_ && local >= 0 && local < 15 && hostId == local) {
        ++drops_.reflected;
        return;
    }
    if (outOfBand && !MayBeOutOfBand(type)) {
        ++drops_.outOfBandRefused;
        return;
    }
    const int key =
        keys_.Check(data, size, NetPacketHeader::kAuthenticationOffset, NetPacketHeader::kAuthenticationSize);
    const bool retiredDefaultKey = key == SessionKeyList::kRetiredDefaultKey;
    if (key < 0 && !retiredDefaultKey) {
        ++drops_.badAuthentication;
        dropLog_.Log(LOG_ERROR, "Packet tossed due to bad authentication (sequence number: %d, pktType %d)",
                     static_cast<int>(sequence), static_cast<int>(type));
        return;
    }
    if (retiredDefaultKey || keys_.IsDefaultKey(key)) {
        // Everyone knows the default key: what it signs may start a handshake and nothing else.
        if (!outOfBand && IsHandshakeType(type)) {
            // A slow peer repeats its handshake until the answer arrives, and a repeat can land
            // after the session key took over: late, not hostile, and nothing to answer any more.
            if (retiredDefaultKey)
                ++drops_.lateHandshake;
            else
                DeliverHandshake(data, size);
            return;
        }
        ++drops_.defaultKeyRefused;
        dropLog_.Log(LOG_ERROR, "Packet tossed: type %d signed with the default key (sequence number: %d)",
                     static_cast<int>(type), static_cast<int>(sequence));
        return;
    }
    // The peer signs with the session key now: nothing it sends needs the default key any more.
    keys_.DropDefaultKey();
    lastReceiveTime_ = GetMachineTime();

    if (type == PACKET_FRAGMENT && !outOfBand) {
        HandleFragment(data, size);
        return;
    }
    if (outOfBand) {
        if (!AcceptOutOfBandSequence(sequence)) {
            ++drops_.replayed;
            return;
        }
        std::unique_ptr<NetPacket> packet = MakePacket(data, size);
        if (packet == nullptr)
            return;
        HandleLinkPacket(std::move(packet));
        return;
    }
    ReceiveInBand(data, size);
}

std::unique_ptr<NetPacket> NetworkConnection::MakePacket(const unsigned char* data, std::size_t size)
{
    const ReplicationSource source = replicationSource_ ? replicationSource_() : ReplicationSource();
    NetworkPacketCreatorBase::DatagramResult result = NetworkPacketCreatorBase::DatagramResult::Ok;
    std::unique_ptr<NetPacket> packet =
        Creator().CreatePacketFromDatagram(data, static_cast<unsigned int>(size), &result, &source);
    if (packet == nullptr) {
        if (result == NetworkPacketCreatorBase::DatagramResult::RefusedEntity)
            ++drops_.refusedEntity;
        else
            ++drops_.malformed;
        return nullptr;
    }
    if (source_ != nullptr)
        packet->GetHeader().SetSender(source_->sin_addr.s_addr, source_->sin_port);
    return packet;
}

void NetworkConnection::DeliverHandshake(const unsigned char* data, std::size_t size)
{
    std::unique_ptr<NetPacket> packet = MakePacket(data, size);
    if (packet == nullptr)
        return;
    incoming_.push_back(std::move(packet));
}

void NetworkConnection::HandleFragment(const unsigned char* data, std::size_t size)
{
    FragmentPacket fragment;
    if (!fragment.CopyInbound(data, static_cast<unsigned int>(size))) {
        ++drops_.malformed;
        return;
    }
    const unsigned int sequence = fragment.GetHeader().GetSequenceNumber();
    if (sequence <= lastDelivered_)
        return; // a late copy of a packet already delivered
    if (sequence - lastDelivered_ > limits_.maxSequenceAhead) {
        ++drops_.tooFarAhead;
        return;
    }
    const FragmentAssembler::Result result =
        fragments_.Add(sequence, fragment.fragmentCount, fragment.fragmentNumber, fragment.payload.data(),
                       fragment.payload.size(), GetMachineTime(), joined_);
    if (result == FragmentAssembler::Result::Complete) {
        HandleAssembled(joined_);
        // A large packet's bytes are not kept for the next one: a link that carried one would
        // hold its size for good.
        if (joined_.capacity() > kRecycledBufferBytes)
            std::vector<unsigned char>().swap(joined_);
        return;
    }
    if (result != FragmentAssembler::Result::Refused) {
        // A pass of a packet that was asked for is coming: the request was answered, and the
        // next one, should the pass miss anything, waits no longer than the first did.
        const auto gapEnd = receiveStore_.upper_bound(sequence);
        if (gapEnd != receiveStore_.end() && gapEnd->second.attempts > 1)
            gapEnd->second.attempts = 1;
    } else {
        dropLog_.Log(LOG_WARNING,
                     "Connection %d: fragment %u of %u of packet %u refused (a bad index or count, or a packet larger "
                     "than the %u bytes this link takes)",
                     id_, fragment.fragmentNumber, fragment.fragmentCount, sequence, limits_.maxAssembledPacketBytes);
    }
    CheckBufferLimits();
}

void NetworkConnection::HandleAssembled(std::vector<unsigned char>& bytes)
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
    Receive(bytes.data(), bytes.size());
}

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

void NetworkConnection::ReceiveInBand(const unsigned char* data, std::size_t size)
{
    const unsigned int sequence = LoadLittleEndian32(&data[4]);
    if (logEverything_)
        LogMessage(LOG_INFO, "Connection %d: Raw receive of packet seq num %d", id_, static_cast<int>(sequence));
    if (sequence <= lastDelivered_) {
        if (ShouldLogResends())
            resendLog_.Log(LOG_WARNING, "Connection %d: NetworkConnection: Duplicate packet received (seq num %d)", id_,
                           static_cast<int>(sequence));
        if (statistics_)
            stats_.LogDuplicatePacketReceived(1);
        return;
    }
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

    // Authenticated: from here on the number is used even when the payload does not parse, so
    // that one bad packet cannot stall the link.
    std::unique_ptr<NetPacket> packet = MakePacket(data, size);
    if (packet == nullptr) {
        dropLog_.Log(LOG_WARNING, "Connection %d: dropped packet %d of type %d that does not parse", id_,
                     static_cast<int>(sequence), static_cast<int>(data[2]));
    }

    if (receiveStore_.empty() && sequence == lastDelivered_ + 1) {
        lastDelivered_ = sequence;
        Deliver(std::move(packet));
        return;
    }

    // Heartbeats and their answers are handled as they come, not when the gap before them is
    // filled: their round trip must not include the time a lost packet took, and an
    // acknowledgement is good whatever order it arrives in. Their number waits in the store. One
    // that fills a gap while later packets are already here was lost and sent again: it still
    // acknowledges, but its round trip would count the recovery and is not taken.
    if (packet != nullptr && IsControlType(packet->GetPacketType())) {
        const bool sentAgain = !receiveStore_.empty() && sequence < receiveStore_.rbegin()->first;
        HandleLinkPacket(std::move(packet), !sentAgain);
        if (dropped_)
            return;
    }
    ReceiveStoreEntry entry;
    entry.packet = std::move(packet);
    entry.bytes = size;
    const std::int64_t nowUs = NowUs();
    auto askAtOnce = [&](unsigned int below, const char* format) {
        // A large packet the peer paces arrives behind the heartbeat that follows its first
        // fragments: while its fragments come, the gap is no loss, and the time-out asks for it
        // when they stop. That time-out needs the round trip, which a request would have
        // measured: without it a heartbeat does.
        if (IsGapArriving(below, sequence, roundTrip_.GetTimeoutUs())) {
            if (!roundTrip_.HasSample())
                SendHeartbeat(false);
            return;
        }
        RequestResend(below, sequence);
        if (ShouldLogResends())
            resendLog_.Log(LOG_WARNING, format, id_, static_cast<int>(below), static_cast<int>(sequence),
                           static_cast<int>(below));
        if (statistics_)
            stats_.LogRetransmitRequest(static_cast<int>(sequence - below));
        entry.requested = true;
        entry.requestedUs = nowUs;
        entry.attempts = 1;
    };
    if (receiveStore_.empty()) {
        askAtOnce(lastDelivered_, "Connection %d: Re-requesting packets %d to %d");
    } else {
        const unsigned int highest = receiveStore_.rbegin()->first;
        if (sequence > highest + 1) {
            askAtOnce(highest, "Connection %d: Re-requesting packets %d to %d (it->first == %d)");
        } else if (sequence < highest) {
            // It splits a gap that was asked for already: the part below it shares that request.
            const ReceiveStoreEntry& above = receiveStore_.upper_bound(sequence)->second;
            entry.requested = above.requested;
            entry.requestedUs = above.requestedUs;
            entry.attempts = above.attempts;
        }
    }
    receiveStoreBytes_ += entry.bytes;
    receiveStore_.emplace(sequence, std::move(entry));
    if (logEverything_)
        LogMessage(LOG_INFO, "Connection %d: Inserting entry %d into receiveStore", id_, static_cast<int>(sequence));
    CheckBufferLimits();
}

bool NetworkConnection::IsGapArriving(unsigned int first, unsigned int last, std::int64_t timeoutUs) const
{
    const std::int64_t timeoutMs = std::min<std::int64_t>((timeoutUs + 999) / 1000, std::numeric_limits<int>::max());
    return fragments_.AreArriving(first, last, readStartMs_, static_cast<int>(timeoutMs));
}

void NetworkConnection::RequestResend(unsigned int first, unsigned int last)
{
    RequestResendPacket request;
    request.SetHostID(LocalHostId());
    request.firstSequenceNumber = first;
    request.lastSequenceNumber = last;
    SendOutOfBand(request, true);
}

void NetworkConnection::ForgetResendRequest(unsigned int first, unsigned int last)
{
    FlushSends(); // the request may wait in the send queue
    // A new request for a gap replaces the copy of the last one still waiting to be sent again.
    auto same = [first, last](const OutOfBandRecord& record) {
        return record.bytes.size() >= NetPacketHeader::kSize + 8 && record.bytes[2] == PACKET_REQUEST_RESEND &&
               LoadLittleEndian32(&record.bytes[NetPacketHeader::kSize]) == first &&
               LoadLittleEndian32(&record.bytes[NetPacketHeader::kSize + 4]) == last;
    };
    outOfBandStore_.erase(std::remove_if(outOfBandStore_.begin(), outOfBandStore_.end(), same), outOfBandStore_.end());
}

void NetworkConnection::RequestWindow()
{
    // The peer is further ahead than the window takes: ask for what fits, once per time-out, so
    // that the link catches up instead of dropping everything from now on.
    const unsigned int limit = lastDelivered_ + limits_.maxSequenceAhead + 1;
    const unsigned int first = receiveStore_.empty() ? lastDelivered_ : receiveStore_.rbegin()->first;
    const int now = GetMachineTime();
    const int timeoutMs = static_cast<int>(roundTrip_.GetTimeoutUs() / 1000);
    if (first + 1 >= limit || (limit == windowRequestLimit_ && Elapsed(now, windowRequestTime_) <= timeoutMs))
        return;
    windowRequestLimit_ = limit;
    windowRequestTime_ = now;
    RequestResend(first, limit);
    if (ShouldLogResends())
        resendLog_.Log(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d (window)", id_,
                       static_cast<int>(first), static_cast<int>(limit));
}

void NetworkConnection::RequestMissingOnTimeout()
{
    // Every open gap is asked for again once the time-out of its last request ran out, doubled
    // for each further request. A gap of packets whose fragments are still coming is not asked
    // for until they stopped for that long by the time the link last read: what waits unread in
    // the socket may be their next fragments.
    const std::int64_t nowUs = NowUs();
    unsigned int previous = lastDelivered_;
    for (auto& [sequence, entry] : receiveStore_) {
        if (sequence != previous + 1) {
            const std::int64_t timeoutUs = roundTrip_.GetBackedOffTimeoutUs(std::max(1u, entry.attempts) - 1);
            const bool due = !IsGapArriving(previous, sequence, timeoutUs) &&
                             (!entry.requested || nowUs - entry.requestedUs > timeoutUs);
            if (due) {
                ForgetResendRequest(previous, sequence);
                RequestResend(previous, sequence);
                if (ShouldLogResends())
                    resendLog_.Log(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d based on timeout", id_,
                                   static_cast<int>(previous), static_cast<int>(sequence));
                if (statistics_)
                    stats_.LogRetransmitRequest(static_cast<int>(sequence - previous));
                entry.requested = true;
                entry.requestedUs = nowUs;
                ++entry.attempts;
            }
        }
        previous = sequence;
    }
}

void NetworkConnection::DeliverStoredPackets()
{
    while (!receiveStore_.empty() && receiveStore_.begin()->first == lastDelivered_ + 1 && !dropped_) {
        std::unique_ptr<NetPacket> packet = std::move(receiveStore_.begin()->second.packet);
        receiveStoreBytes_ -= receiveStore_.begin()->second.bytes;
        receiveStore_.erase(receiveStore_.begin());
        ++lastDelivered_;
        Deliver(std::move(packet));
    }
    // The peer learns now that what it asked about arrived, not at its next heartbeat: until then
    // it would hold back what waits behind.
    if (heldAnswer_.due && lastDelivered_ >= heldAnswer_.sequence && !dropped_) {
        heldAnswer_.due = false;
        AnswerHeartbeat(heldAnswer_.timestamp);
    }
}

void NetworkConnection::AnswerHeartbeat(unsigned int timestamp)
{
    HeartbeatResponsePacket response;
    response.SetHostID(LocalHostId());
    response.remoteTimestamp = timestamp;
    response.localTimestamp = static_cast<unsigned int>(GetMachineTime());
    response.ackSequenceNumber = lastDelivered_;
    Send(response);
}

void NetworkConnection::Deliver(std::unique_ptr<NetPacket> packet)
{
    if (packet != nullptr)
        HandleLinkPacket(std::move(packet));
}

void NetworkConnection::HandleLinkPacket(std::unique_ptr<NetPacket> packet, bool measurable)
{
    if (logEverything_) {
        LogMessage(LOG_INFO, "Connection %d: Processing packet %d, type %s", id_,
                   static_cast<int>(packet->GetHeader().GetSequenceNumber()), GetPacketTypeAsText(packet->GetPacketType()));
    }
    switch (packet->GetPacketType()) {
    case PACKET_HEARTBEAT: {
        const unsigned int timestamp = static_cast<const HeartbeatPacket&>(*packet).timestamp;
        AnswerHeartbeat(timestamp);
        // The heartbeats behind the groups of a large packet's fragments arrive before the
        // packet is whole, and their answers cannot acknowledge it: the newest is answered again
        // once the packet and what came after it are delivered.
        const unsigned int sequence = packet->GetHeader().GetSequenceNumber();
        if (sequence > lastDelivered_ && fragments_.IsJoining(lastDelivered_ + 1) &&
            (!heldAnswer_.due || sequence > heldAnswer_.sequence))
            heldAnswer_ = HeldAnswer{true, timestamp, sequence};
        return;
    }
    case PACKET_HEARTBEAT_RESPONSE:
        HandleHeartbeatResponse(*packet, measurable);
        return;
    case PACKET_REQUEST_RESEND:
        HandleResendRequest(*packet);
        return;
    case PACKET_LINK_CONTROL_ACK: {
        const unsigned int acknowledged = static_cast<const LinkControlAckPacket&>(*packet).ackSequenceNumber;
        if (acknowledged >= nextOutOfBandSequence_) {
            ++drops_.badAcknowledgement;
            return;
        }
        auto found = std::find_if(outOfBandStore_.begin(), outOfBandStore_.end(), [acknowledged](const auto& record) {
            return record.sequence == acknowledged;
        });
        if (found == outOfBandStore_.end())
            return;
        // Only a request that went once tells the round trip unambiguously.
        if (found->resendCount == 0)
            AddRoundTrip(NowUs() - found->firstSentUs);
        FlushSends(); // the request may wait in the send queue
        RecycleBuffer(std::move(found->bytes));
        outOfBandStore_.erase(found);
        return;
    }
    default:
        incoming_.push_back(std::move(packet));
        return;
    }
}

void NetworkConnection::HandleHeartbeatResponse(const NetPacket& packet, bool measurable)
{
    const auto& response = static_cast<const HeartbeatResponsePacket&>(packet);
    if (response.ackSequenceNumber > HighestSent()) {
        ++drops_.badAcknowledgement;
        dropLog_.Log(LOG_ERROR, "Connection %d: heartbeat response acknowledges packet %u, beyond the %u sent; ignored",
                     id_, response.ackSequenceNumber, HighestSent());
        return;
    }
    // The round trip counts only for a heartbeat this side sent and still waits for.
    auto answered = std::find_if(pendingHeartbeats_.begin(), pendingHeartbeats_.end(),
                                 [&response](const PendingHeartbeat& pending) {
                                     return pending.timestamp == response.remoteTimestamp;
                                 });
    if (answered != pendingHeartbeats_.end()) {
        if (!answered->resent && measurable)
            AddRoundTrip(NowUs() - answered->sentUs);
        // The peer reads what reaches it: the path holds, and the time-out of the acknowledgement
        // that a large packet holds back starts over.
        const std::uint64_t readBefore = pacer_.GetRead();
        pacer_.OnRead(answered->fragmentsBefore);
        if (pacer_.GetRead() > readBefore) {
            retransmitTimerUs_ = NowUs();
            retransmitAttempts_ = 0;
        }
        AddPing(static_cast<unsigned int>(GetMachineTime()) - response.remoteTimestamp);
        pendingHeartbeats_.erase(pendingHeartbeats_.begin(), answered + 1);
    }
    Acknowledge(response.ackSequenceNumber);
}

void NetworkConnection::AddRoundTrip(std::int64_t sampleUs)
{
    roundTrip_.AddSample(sampleUs);
    window_.OnRoundTrip(sampleUs, roundTrip_.GetSmoothedUs(), NowUs());
}

void NetworkConnection::Acknowledge(unsigned int sequence)
{
    if (sequence <= acknowledged_)
        return;
    unsigned int newlyAcknowledged = 0;
    for (const TransmitRecord& record : transmitStore_) {
        if (record.sequence > sequence)
            break;
        if (record.sequence <= acknowledged_)
            continue;
        if (record.control) {
            --controlUnacknowledged_;
        } else {
            --packetsInFlight_;
            bytesInFlight_ -= record.bytes.size();
            ++newlyAcknowledged;
        }
    }
    acknowledged_ = sequence;
    // Records below the acknowledged number are freed; the one equal to it stays. A resent one
    // may still wait in the send queue.
    if (!transmitStore_.empty() && transmitStore_.front().sequence < sequence)
        FlushSends();
    while (!transmitStore_.empty() && transmitStore_.front().sequence < sequence) {
        if (transmitStore_.front().fragmentsSent < transmitStore_.front().fragmentCount)
            --openPasses_;
        transmitStoreBytes_ -= transmitStore_.front().bytes.size();
        RecycleBuffer(std::move(transmitStore_.front().bytes));
        transmitStore_.pop_front();
    }
    window_.OnAcknowledged(newlyAcknowledged);
    retransmitTimerUs_ = NowUs();
    retransmitAttempts_ = 0;
    PumpSendQueue();
}

void NetworkConnection::HandleResendRequest(const NetPacket& packet)
{
    const auto& request = static_cast<const RequestResendPacket&>(packet);
    LinkControlAckPacket ack;
    ack.SetHostID(LocalHostId());
    ack.ackSequenceNumber = request.GetHeader().GetSequenceNumber();
    SendOutOfBand(ack, false);
    // The peer misses a packet of ours that is still in flight: the path is losing packets. The
    // window decides from the round trip whether that is a full path or loss on the way. A packet
    // whose fragments are still going out, or not yet read, is not lost; one whose fragments were
    // all read and still missed lost some of them on the way, and fragments go slower.
    const unsigned int firstMissing = std::max(request.firstSequenceNumber, acknowledged_) + 1;
    const TransmitRecord* missing = FindRecord(firstMissing);
    if (firstMissing < request.lastSequenceNumber && firstMissing <= HighestSent() &&
        (missing == nullptr || !IsPassUnread(*missing))) {
        window_.OnLoss(firstMissing, HighestSent());
        if (missing != nullptr && missing->fragmentCount > 0)
            pacer_.OnLoss(missing->passEnd);
    }
    ResendTransmitRange(request.firstSequenceNumber, request.lastSequenceNumber);
}

void NetworkConnection::ResendTransmitRange(unsigned int first, unsigned int last)
{
    // A request is small and anyone holding the key can send one: what it may make this side
    // send again is bounded per request and per frame.
    std::size_t bytesForRequest = 0;
    unsigned int resent = 0;
    const std::int64_t nowUs = NowUs();
    for (TransmitRecord& record : transmitStore_) {
        if (record.sequence >= last)
            break;
        if (record.sequence <= first || record.sequence <= acknowledged_ || IsPassUnread(record))
            continue;
        if (IsUndeliverable(record, nowUs)) {
            GiveUp(record, nowUs);
            return;
        }
        const std::size_t size = record.bytes.size();
        const bool overRequest = resent > 0 && bytesForRequest + size > limits_.maxResendBytesPerRequest;
        const bool overFrame = resendBytesThisFrame_ > 0 && resendBytesThisFrame_ + size > limits_.maxResendBytesPerFrame;
        if (overRequest || overFrame)
            break;
        ForgetResentHeartbeat(record);
        ++record.resends;
        SendRecord(record);
        bytesForRequest += size;
        resendBytesThisFrame_ += size;
        ++resent;
    }
    // What went again is acknowledged as soon as it arrives: with the window full behind the
    // gap, nothing new would ask for that acknowledgement before the time-out.
    sentSinceAckRequest_ += resent;
    SendProbe();
    if (logResends_)
        resendLog_.Log(LOG_WARNING, "Connection %d: Resending transmit packets %d to %d", id_, static_cast<int>(first),
                       static_cast<int>(last));
    if (statistics_)
        stats_.LogRetransmit(static_cast<int>(resent));
}

std::int64_t NetworkConnection::OutOfBandTimeoutUs() const
{
    return std::min(roundTrip_.GetTimeoutUs(), std::int64_t{limits_.maxOutOfBandResendTimeoutMs} * 1000);
}

void NetworkConnection::ResendOutOfBandPackets()
{
    const std::int64_t nowUs = NowUs();
    const std::int64_t timeoutUs = OutOfBandTimeoutUs();
    for (auto it = outOfBandStore_.begin(); it != outOfBandStore_.end();) {
        if (it->resendCount >= maxOutOfBandResends_) {
            FlushSends();
            RecycleBuffer(std::move(it->bytes));
            it = outOfBandStore_.erase(it);
            continue;
        }
        if (nowUs - it->lastSentUs > timeoutUs) {
            if (it->keyGeneration != keys_.GetGeneration()) {
                keys_.Sign(it->bytes.data(), it->bytes.size(), NetPacketHeader::kAuthenticationOffset,
                           NetPacketHeader::kAuthenticationSize);
                it->keyGeneration = keys_.GetGeneration();
            }
            SendKept(it->bytes);
            if (statistics_)
                stats_.LogRetransmit(1);
            it->lastSentUs = nowUs;
            ++it->resendCount;
            if (ShouldLogResends())
                resendLog_.Log(LOG_WARNING, "Connection %d: Resending control packet %d because of ack timeout", id_,
                               static_cast<int>(it->sequence));
        }
        ++it;
    }
}

void NetworkConnection::CheckRetransmitTimer(std::int64_t nowUs)
{
    if (packetsInFlight_ == 0 || !connected_)
        return;
    if (nowUs - retransmitTimerUs_ <= roundTrip_.GetBackedOffTimeoutUs(retransmitAttempts_))
        return;
    // No acknowledgement in time: the packets may be lost, or only late. Nothing is sent again on
    // a guess; a heartbeat, numbered past everything sent, asks the peer, which answers with what
    // it holds and asks for exactly what it misses.
    if (logEverything_) {
        LogMessage(LOG_INFO, "Connection %d: no acknowledgement beyond packet %d in time; asking the peer", id_,
                   static_cast<int>(acknowledged_));
    }
    SendHeartbeat(false);
    retransmitTimerUs_ = nowUs;
    ++retransmitAttempts_;
}

void NetworkConnection::CheckBufferLimits()
{
    const std::size_t received = GetBufferedReceiveBytes();
    if (received > limits_.maxBufferedReceiveBytes) {
        DropPeer("the peer's packets stored ahead of a gap", received, limits_.maxBufferedReceiveBytes);
        return;
    }
    const std::size_t sending = GetBufferedSendBytes();
    if (sending > limits_.maxBufferedSendBytes)
        DropPeer("packets waiting for the peer's acknowledgement", sending, limits_.maxBufferedSendBytes);
}

void NetworkConnection::DropPeer(const char* what, std::size_t bytes, unsigned int limit)
{
    if (dropped_)
        return;
    LogMessage(LOG_ERROR, "Connection %d: %s hold %zu bytes, more than the limit of %u; link dropped", id_, what,
               bytes, limit);
    Drop();
}

bool NetworkConnection::IsUndeliverable(const TransmitRecord& record, std::int64_t nowUs) const
{
    const std::int64_t patienceUs = kLongestTimeoutsBeforeGivingUp * limits_.maxRetransmitTimeoutMs * 1000;
    return !record.control && record.resends >= kResendsBeforeGivingUp && nowUs - record.firstSentUs > patienceUs;
}

void NetworkConnection::GiveUp(const TransmitRecord& record, std::int64_t nowUs)
{
    if (dropped_)
        return;
    LogMessage(LOG_ERROR,
               "Connection %d: packet %u (type %d, %zu bytes) went %u times in %lld ms and the peer still misses it; "
               "link dropped",
               id_, record.sequence, static_cast<int>(record.bytes[2]), record.bytes.size(), record.resends + 1,
               static_cast<long long>((nowUs - record.firstSentUs) / 1000));
    Drop();
}

void NetworkConnection::Drop()
{
    dropped_ = true;
    Disconnect();
    sendQueue_.clear();
    sendQueueBytes_ = 0;
    transmitStore_.clear();
    transmitStoreBytes_ = 0;
    packetsInFlight_ = 0;
    bytesInFlight_ = 0;
    openPasses_ = 0;
    receiveStore_.clear();
    receiveStoreBytes_ = 0;
    fragments_.Clear();
    outOfBandStore_.clear();
}

void NetworkConnection::AddPing(unsigned int value)
{
    while (!pingHistory_.empty() && pingHistory_.size() >= pingHistoryLimit_)
        pingHistory_.pop_back();
    pingHistory_.push_front(value);
}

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
    return std::all_of(pingHistory_.begin(), pingHistory_.end(), [value](unsigned int ping) { return ping == value; });
}

void NetworkConnection::ShortenPingHistory()
{
    pingHistoryLimit_ = 6;
    AddPing(0);
}

} // namespace GAME
