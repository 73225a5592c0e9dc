#pragma once

#include "core/EngineApi.h"
#include "core/system/RepeatedLogLine.h"
#include "net/NetworkSettings.h"
#include "net/link/FragmentAssembler.h"
#include "net/link/FragmentPacer.h"
#include "net/link/NetworkLinkStats.h"
#include "net/link/RoundTripEstimator.h"
#include "net/link/SendWindow.h"
#include "net/link/SessionKeyList.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/replication/ReplicationSource.h"
#include "net/sockets/UdpSocket.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace GAME {

// One reliable, ordered, authenticated link to one peer over its own UDP socket.
//
// In-band packets are numbered from 1 when they leave, delivered strictly in order and kept
// until the peer acknowledges them (a heartbeat response names the highest number it delivered).
// What is in flight is bounded by a window that grows with acknowledgements and shrinks with
// loss when the round trip shows the path's queue filling (see SendWindow); packets beyond it
// wait in the link's queue. Loss is recovered at the pace of the measured
// round trip: a gap is asked for (RequestResend, out of band) as soon as it is seen and again
// after a time derived from the round trip, doubled for each further attempt; the sender asks
// for an acknowledgement with a heartbeat after its packets and, when none comes in time, asks
// again with a heartbeat (numbered past everything sent, so that the peer sees any gap and asks
// for exactly what it misses), at the backed-off pace: nothing is sent again on a guess, since
// late is not lost. Out-of-band packets (resend requests and their
// acknowledgements only) have their own numbering. Datagrams larger than the MTU go as fragments.
//
// The fragments of a packet, when it is first sent and whenever it is sent again, are paced by
// what the peer has read (see FragmentPacer), each group followed by a heartbeat whose answer says
// the peer read them; a packet keeps the fragment size it was first cut to while the MTU carries
// it. A request for a packet whose fragments are still going out, or were not yet read, is no
// sign of loss and changes nothing. Nor is a gap that only such a packet makes on the receiving
// side, where the heartbeat behind a group arrives before the packet is whole: while its
// fragments keep coming it is not asked for, and it is asked for once the last fragment of a
// pass came or they stopped for the time-out of the gap. The receiver keeps what every pass
// brought until the packet is whole, a pass that answers a request starts the request's back-off
// over, and the heartbeat behind the last group is answered again once the packet is delivered.
// The socket asks the system for a receive buffer that holds the largest packet. A packet the
// peer still misses after it went many times over many time-outs cannot be delivered: the link
// logs it and drops (IsDropped), rather than hold every later packet behind it for ever.
//
// A busy link's cost is its system calls: what it reads is read in batches (see UdpSocket), and
// what it sends within its update, or within a SendBatch a caller holds, leaves in one call when
// the update or the batch ends. Packets it keeps for resending live in recycled buffers, and a
// received datagram is checked where the socket put it, so that the way of a packet through the
// link allocates and copies nothing of its own.
//
// Every datagram, fragments included, is signed with the newest session key and checked before
// it is parsed. The default key that every peer knows serves the handshake only: packets under
// it are handed on at once without touching the numbering, any other packet under it is refused,
// and it is dropped as soon as a datagram passes under a session key. What a peer can make the
// link hold is bounded; a peer past the limits is dropped.
//
// Main thread only. Time is the engine's machine time.
class GAME_API NetworkConnection {
public:
    // The owner's local host id, written into heartbeats and used to spot reflected datagrams
    // (-1 while unknown).
    using LocalHostIdSource = std::function<int()>;
    // Who the peer is for the entities its packets carry (ReplicationSource), asked per packet.
    using ReplicationSourceFunction = std::function<ReplicationSource()>;
    // Where the link's datagrams go; SendToSocket by default. Tests put a lossy path here.
    using DatagramPath = std::function<int(const unsigned char* data, int length)>;

    static constexpr unsigned int kUnansweredPing = 9999;
    static constexpr unsigned int kMinimumMtu = 64;

    // Datagrams dropped before they reached the ordering, by reason.
    struct DropCounts {
        unsigned int malformed = 0;         // short, bad size field, unknown type, payload does not parse
        unsigned int empty = 0;             // zero-length datagrams
        unsigned int badAuthentication = 0; // no key matched
        unsigned int defaultKeyRefused = 0; // default key on a packet outside the handshake
        unsigned int lateHandshake = 0;     // a handshake repeat under the default key after it was dropped
        unsigned int outOfBandRefused = 0;  // out-of-band flag on a type that may not carry it
        unsigned int reflected = 0;         // carries this side's own host id
        unsigned int replayed = 0;          // out-of-band number already seen
        unsigned int tooFarAhead = 0;       // sequence number beyond the window
        unsigned int fragments = 0;         // bad index or count, too large, evicted or expired sets
        unsigned int badAcknowledgement = 0; // acknowledges a number not yet sent
        unsigned int refusedEntity = 0;     // an object id carries an entity the peer may not send
    };

    // Holds back the datagrams the link sends while it lives and sends them together when the
    // last one ends. Send's result is then the datagram's size. Batches nest.
    class SendBatch {
    public:
        explicit SendBatch(NetworkConnection& link) : link_(link) { ++link_.batchDepth_; }
        ~SendBatch()
        {
            if (--link_.batchDepth_ == 0)
                link_.FlushSends();
        }
        SendBatch(const SendBatch&) = delete;
        SendBatch& operator=(const SendBatch&) = delete;

    private:
        NetworkConnection& link_;
    };

    explicit NetworkConnection(const NetworkSettings& settings = NetworkSettings());
    // Around an existing, bound UDP handle (from NAT negotiation); `address` in network order.
    NetworkConnection(int handle, unsigned long address, const NetworkSettings& settings = NetworkSettings());
    virtual ~NetworkConnection();
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    // Port in host order, address in network order.
    bool Bind(int port, unsigned long address);
    bool Connect(const char* host, int port);
    // Address and port in network order.
    bool Connect(unsigned long address, unsigned short port);
    bool Disconnect();
    bool IsConnected() const { return connected_; }
    bool IsBound() const { return bound_; }
    // Whether the link gave up on its peer (a limit was passed); it sends and reads nothing more.
    bool IsDropped() const { return dropped_; }
    int GetPort() const { return port_; }
    unsigned long GetBoundAddress() const { return boundAddress_; }
    const sockaddr_in* GetRemoteAddress() const { return socket_->GetRemoteAddress(); }

    // Sends a packet (in band unless its out-of-band flag is set). An in-band packet beyond the
    // window waits in the link's queue and is numbered when it leaves. The send result of the
    // packet's last datagram, its size when it was queued, 0 when refused.
    int Send(NetPacket& packet);
    // Sends an out-of-band packet; with `keep` it waits for an acknowledgement and is resent.
    int SendOutOfBand(NetPacket& packet, bool keep);
    // Sends a packet of the connect handshake (request, acknowledgement, rejection) at once,
    // unnumbered and signed with the default key while the link holds it, as the handshake over
    // a link made by NAT negotiation runs before the session key exists. The send result; 0 for
    // any other packet or a link that is not connected.
    int SendHandshake(NetPacket& packet);
    // Whether the link holds a key beyond the default one. Until it does it sends no heartbeats
    // (the peer would refuse them).
    bool HasSessionKey() const;
    // Per frame: heartbeat, gap requests, reading, delivery, resends, the queue. What it sends
    // leaves together at its end.
    void Update();
    // The oldest delivered packet that is not the link's own business (the caller owns it).
    std::unique_ptr<NetPacket> PopIncomingPacket();
    // Handles one datagram as if the socket had just read it; packets made from it record
    // `from` as their sender when it is given.
    void ProcessDatagram(const unsigned char* data, std::size_t size, const sockaddr_in* from = nullptr);
    // Machine time at which the last datagram passed the authentication check (or the link was
    // made).
    int GetLastReceiveTime() const { return lastReceiveTime_; }

    void AddSessionKey(const std::vector<unsigned char>& key) { keys_.AddSessionKey(key); }
    void KeepNewestSessionKey() { keys_.KeepNewestSessionKey(); }
    const SessionKeyList& GetSessionKeys() const { return keys_; }
    void AuthenticatePacket(unsigned char* data, unsigned int length, unsigned int offset, unsigned int size) const;
    bool CheckPacketAuthentication(unsigned char* data, unsigned int length, unsigned int offset,
                                   unsigned int size) const;

    // The newest answered round trip, or 9999 when there is none.
    unsigned int GetPing() const;
    // Whether every entry equals the value (true for an empty history).
    bool IsPingHistoryAll(unsigned int value) const;
    // Limits the history to 6 entries and adds a 0.
    void ShortenPingHistory();
    const std::deque<unsigned int>& GetPingHistory() const { return pingHistory_; }
    const RoundTripEstimator& GetRoundTrip() const { return roundTrip_; }
    const SendWindow& GetSendWindow() const { return window_; }

    void SetMTU(unsigned int mtu) { mtu_ = mtu < kMinimumMtu ? kMinimumMtu : mtu; }
    unsigned int GetMTU() const { return mtu_; }
    void SetLogEverything(bool enabled) { logEverything_ = enabled; }
    void SetLogResends(bool enabled) { logResends_ = enabled; }
    // Out-of-band packets are dropped at random with this likelihood (0 to 100), for testing.
    void SetTestDropPercentage(int percentage) { testDropPercentage_ = percentage; }
    void SetHeartbeatInterval(int ms) { heartbeatIntervalMs_ = ms; }
    void SetMaxOutOfBandResends(unsigned int count) { maxOutOfBandResends_ = count; }
    void SetLocalHostIdSource(LocalHostIdSource source) { localHostId_ = std::move(source); }
    // Without one the link's packets carry no entities.
    void SetReplicationSource(ReplicationSourceFunction source) { replicationSource_ = std::move(source); }
    // Whether datagrams carrying this side's own host id are dropped (on by default; off for a
    // link that talks to its own host).
    void SetReflectionCheck(bool enabled) { reflectionCheck_ = enabled; }
    // The creator for received packets (not owned); null restores the built-in one.
    void SetPacketCreator(NetworkPacketCreatorBase* creator);
    // A path takes each datagram as it is sent; batches do not hold them back.
    void SetDatagramPath(DatagramPath path) { path_ = std::move(path); }
    int SendToSocket(const unsigned char* data, int length);
    // Sends what a batch holds back now.
    void FlushSends();

    void SetNetworkLogging(bool enabled) { socket_->SetNetworkLogging(enabled); }
    void SetStatisticsGathering(bool enabled) { statistics_ = enabled; }
    NetworkLinkStats& GetLinkStats() { return stats_; }
    void DumpStats(const std::string& name) const { stats_.DumpStats(name); }
    void DumpStatsToString(const std::string& name, std::string& out, bool flag) const
    {
        stats_.DumpStatsToString(name, out, flag);
    }
    void DumpInterfaceInfo(const std::string& prefix) const { socket_->DumpInterfaceInfo(prefix); }
    int GetErrorCount() const { return socket_->GetErrorCount(); }
    void GetErrors(std::vector<int>& errors) const { socket_->GetErrors(errors); }
    void ClearErrors() { socket_->ClearErrors(); }

    DropCounts GetDropCounts() const;
    unsigned int GetLastDeliveredSequence() const { return lastDelivered_; }
    // The highest number the peer reported delivered.
    unsigned int GetAcknowledgedSequence() const { return acknowledged_; }
    std::size_t GetTransmitStoreSize() const { return transmitStore_.size(); }
    std::size_t GetSendQueueSize() const { return sendQueue_.size(); }
    // In-band packets other than heartbeats and their answers that are sent and not acknowledged.
    unsigned int GetPacketsInFlight() const { return packetsInFlight_; }
    std::size_t GetReceiveStoreSize() const { return receiveStore_.size(); }
    // Bytes held for the peer: packets stored ahead of a gap and open fragment sets.
    std::size_t GetBufferedReceiveBytes() const { return receiveStoreBytes_ + fragments_.GetBytes(); }
    // Bytes of this side's own packets that wait to go or to be acknowledged.
    std::size_t GetBufferedSendBytes() const { return sendQueueBytes_ + transmitStoreBytes_; }
    std::size_t GetOutOfBandStoreSize() const { return outOfBandStore_.size(); }
    std::size_t GetFragmentSetCount() const { return fragments_.GetSetCount(); }
    std::size_t GetIncomingCount() const { return incoming_.size(); }
    UdpSocket& GetSocket() { return *socket_; }

    void RequestMissingOnTimeout();
    void ResendTransmitRange(unsigned int first, unsigned int last);
    void ResendOutOfBandPackets();
    void DeliverStoredPackets();

private:
    // An in-band packet waiting for the window: its datagram, not yet numbered or signed.
    struct QueuedPacket {
        std::vector<unsigned char> bytes;
    };
    // A sent in-band packet kept until the peer acknowledges it: the whole signed datagram,
    // split into fragments whenever it is sent. Its bytes may wait in the socket's send queue:
    // records are freed only after FlushSends.
    struct TransmitRecord {
        std::vector<unsigned char> bytes;
        unsigned int sequence = 0;
        unsigned int keyGeneration = 0;
        bool control = false; // a heartbeat or its answer: outside the window
        std::int64_t firstSentUs = 0;
        unsigned int resends = 0;
        // A packet above the MTU: the payload bytes of each fragment it was cut to, its fragments,
        // those of the current pass sent so far, and the count of fragment bytes the link had sent
        // when the pass ended.
        unsigned int sliceBytes = 0;
        unsigned int fragmentCount = 0;
        unsigned int fragmentsSent = 0;
        std::uint64_t passEnd = 0;
    };
    // A kept out-of-band packet waiting for its acknowledgement.
    struct OutOfBandRecord {
        std::vector<unsigned char> bytes;
        unsigned int sequence = 0;
        unsigned int keyGeneration = 0;
        std::int64_t firstSentUs = 0;
        std::int64_t lastSentUs = 0;
        unsigned int resendCount = 0;
    };
    struct ReceiveStoreEntry {
        std::unique_ptr<NetPacket> packet; // null: authenticated but unparsable, skipped on delivery
        std::size_t bytes = 0;
        // For the first entry after a gap: when the gap was last asked for, and how often.
        bool requested = false;
        std::int64_t requestedUs = 0;
        unsigned int attempts = 0;
    };
    // A heartbeat waiting for its answer: its timestamp on the wire, when it left, and the
    // fragments sent before it (which its answer shows read).
    struct PendingHeartbeat {
        unsigned int timestamp = 0;
        std::int64_t sentUs = 0;
        bool resent = false;
        FragmentPacer::Mark fragmentsBefore;
    };

    void Reset(const NetworkSettings& settings);
    int LocalHostId() const { return localHostId_ ? localHostId_() : -1; }
    // A datagram whose bytes stay where they are until the batch is flushed (a kept record's).
    int SendKept(const std::vector<unsigned char>& bytes);
    // A datagram whose bytes go away after the call: it leaves now, behind what a batch holds.
    int SendNow(const unsigned char* data, std::size_t length);
    std::vector<unsigned char> TakeBuffer();
    void RecycleBuffer(std::vector<unsigned char>&& buffer);
    // Sends the packet whole, or starts a pass of its fragments.
    int SendRecord(TransmitRecord& record);
    // Sends the fragments of the record's pass that the peer has room for; the result of the last.
    int SendFragments(TransmitRecord& record);
    // Sends on the open passes, oldest packet first, as far as the peer has read.
    void ContinuePasses();
    // Sends a heartbeat when fragments went since the last one. Not while the transmit store is
    // walked: the heartbeat joins it.
    void SendProbe();
    // Whether the record's fragments are still going out or not yet known to be read.
    bool IsPassUnread(const TransmitRecord& record) const;
    const TransmitRecord* FindRecord(unsigned int sequence) const;
    void RequestReceiveBuffer();
    void ForgetResentHeartbeat(const TransmitRecord& record);
    int Transmit(std::vector<unsigned char> bytes, bool control);
    void PumpSendQueue();
    void SendHeartbeat(bool interval);
    void AddPing(unsigned int value);
    void RequestResend(unsigned int first, unsigned int last);
    // Whether every packet missing between `first` and `last` (both exclusive) is one whose
    // fragments came within the time-out before the link last began reading: on its way, not
    // lost.
    bool IsGapArriving(unsigned int first, unsigned int last, std::int64_t timeoutUs) const;
    void ForgetResendRequest(unsigned int first, unsigned int last);
    void RequestWindow();
    // The datagram's bytes may be changed (the authentication check zeroes its code).
    void Process(unsigned char* data, std::size_t size);
    void Receive(unsigned char* data, std::size_t size);
    void HandleFragment(const unsigned char* data, std::size_t size);
    void HandleAssembled(std::vector<unsigned char>& bytes);
    void DeliverHandshake(const unsigned char* data, std::size_t size);
    std::unique_ptr<NetPacket> MakePacket(const unsigned char* data, std::size_t size);
    void ReceiveInBand(const unsigned char* data, std::size_t size);
    bool AcceptOutOfBandSequence(unsigned int sequence);
    // `measurable`: whether an answer to a heartbeat may time the round trip (not when it was
    // sent again, as its time then includes the recovery).
    void HandleLinkPacket(std::unique_ptr<NetPacket> packet, bool measurable = true);
    void HandleHeartbeatResponse(const NetPacket& packet, bool measurable);
    // Answers a heartbeat with what this side delivered so far.
    void AnswerHeartbeat(unsigned int timestamp);
    void HandleResendRequest(const NetPacket& packet);
    // A measured round trip, for the time-outs and the window.
    void AddRoundTrip(std::int64_t sampleUs);
    void Acknowledge(unsigned int sequence);
    void Deliver(std::unique_ptr<NetPacket> packet);
    void CheckRetransmitTimer(std::int64_t nowUs);
    void CheckBufferLimits();
    void DropPeer(const char* what, std::size_t bytes, unsigned int limit);
    // The record went many times over many time-outs and the peer still misses it.
    bool IsUndeliverable(const TransmitRecord& record, std::int64_t nowUs) const;
    void GiveUp(const TransmitRecord& record, std::int64_t nowUs);
    // Ends the link: it sends and reads nothing more, and frees what it held.
    void Drop();
    void CheckSource(const sockaddr_in& from);
    bool ShouldLogResends() const { return logEverything_ || logResends_; }
    std::int64_t OutOfBandTimeoutUs() const;
    unsigned int HighestSent() const { return nextSequence_ - 1; }
    NetworkPacketCreatorBase& Creator() { return creator_ != nullptr ? *creator_ : defaultCreator_; }

    std::unique_ptr<UdpSocket> socket_;
    int port_ = -1;
    unsigned long boundAddress_ = 0;
    bool bound_ = false;
    bool connected_ = false;
    bool dropped_ = false;
    std::deque<std::unique_ptr<NetPacket>> incoming_;
    bool logEverything_ = false;
    bool logResends_ = true;
    bool statistics_ = false;
    int testDropPercentage_ = 0;
    std::minstd_rand testDropRandom_{1};

    // Sending side.
    unsigned int nextSequence_ = 1;
    std::deque<QueuedPacket> sendQueue_;
    std::size_t sendQueueBytes_ = 0;
    std::deque<TransmitRecord> transmitStore_;
    std::size_t transmitStoreBytes_ = 0;
    unsigned int acknowledged_ = 0;
    unsigned int packetsInFlight_ = 0;
    std::size_t bytesInFlight_ = 0;
    unsigned int controlUnacknowledged_ = 0;
    unsigned int sentSinceAckRequest_ = 0;
    std::deque<PendingHeartbeat> pendingHeartbeats_;
    std::int64_t retransmitTimerUs_ = 0;
    unsigned int retransmitAttempts_ = 0;
    std::size_t resendBytesThisFrame_ = 0;
    FragmentPacer pacer_;
    unsigned int openPasses_ = 0;
    bool probeDue_ = false;
    // The number and send result of the newest packet that left the queue.
    unsigned int lastPacketSequence_ = 0;
    int lastPacketResult_ = 0;
    SendWindow window_;

    // Receiving side.
    unsigned int lastDelivered_ = 0;
    // The newest heartbeat answered while the packet below it was still being joined.
    struct HeldAnswer {
        bool due = false;
        unsigned int timestamp = 0;
        unsigned int sequence = 0;
    };
    HeldAnswer heldAnswer_;
    std::map<unsigned int, ReceiveStoreEntry> receiveStore_;
    std::size_t receiveStoreBytes_ = 0;
    unsigned int mtu_ = 65507;
    FragmentAssembler fragments_;

    std::deque<OutOfBandRecord> outOfBandStore_;
    unsigned int nextOutOfBandSequence_ = 0;
    unsigned int maxOutOfBandResends_ = 1;

    SessionKeyList keys_;
    RoundTripEstimator roundTrip_;

    std::deque<unsigned int> pingHistory_;
    unsigned int pingHistoryLimit_ = 24;
    int lastHeartbeat_ = 0;
    int heartbeatIntervalMs_ = 5000;
    NetworkLinkStats stats_;

    // Out-of-band numbers seen: the highest and a window of 64 below it.
    bool outOfBandSeen_ = false;
    unsigned int highestOutOfBand_ = 0;
    std::uint64_t outOfBandWindow_ = 0;

    NetworkSettings limits_;
    NetworkPacketCreatorBase defaultCreator_;
    NetworkPacketCreatorBase* creator_ = nullptr; // not owned
    LocalHostIdSource localHostId_;
    ReplicationSourceFunction replicationSource_;
    DatagramPath path_;
    bool reflectionCheck_ = true;
    DropCounts drops_;
    // Open SendBatch scopes (the update holds one).
    int batchDepth_ = 0;
    // Buffers of packets no longer kept, for the next ones to reuse.
    std::vector<std::vector<unsigned char>> spareBuffers_;
    // A copy of a datagram handed in from outside, for the check that changes it.
    std::vector<unsigned char> scratch_;
    std::vector<unsigned char> joined_;
    unsigned int windowRequestLimit_ = 0;
    int windowRequestTime_ = 0;
    RepeatedLogLine dropLog_;
    RepeatedLogLine sourceLog_;
    RepeatedLogLine resendLog_;
    // The sender of the datagram being handled, for the packets made from it.
    const sockaddr_in* source_ = nullptr;
    int lastReceiveTime_ = 0;
    // Machine time at which the link began to read what had come (its update's reads, or a
    // datagram handed in). Silence is measured up to then: a stall of this side's own while it
    // reads and handles datagrams is no silence of the peer's.
    int readStartMs_ = 0;
    int id_;
};

} // namespace GAME
