#pragma once

#include "core/EngineApi.h"
#include "net/NetPacket.h"
#include "net/NetworkLinkStats.h"
#include "net/NetworkLogLimiter.h"
#include "net/NetworkPacketCreatorBase.h"
#include "net/NetworkSettings.h"
#include "net/SessionKeyList.h"
#include "net/UdpSocket.h"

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
// In-band packets are numbered from 1, kept until a heartbeat response reports them delivered,
// and delivered strictly in order; a gap is asked for at once (RequestResend, out of band) and
// again every gap time-out while it stays open. Out-of-band packets (resend requests and their
// acknowledgements only) have their own numbering and are resent once when not acknowledged.
// Datagrams larger than the MTU go as fragments. Every datagram is signed with the newest
// session key and every received one is checked before it is parsed; the default key is taken
// only for handshake packets and is dropped once the peer's session-key packets are delivered.
// Heartbeats keep a ping history from which the owner tells a lost peer.
//
// Main thread only. Time is the engine's machine time.
class GAME_API NetworkConnection {
public:
    // The owner's local host id, written into heartbeats and used to spot reflected datagrams
    // (-1 while unknown).
    using LocalHostIdSource = std::function<int()>;
    // Where the link's datagrams go; SendToSocket by default. Tests put a lossy path here.
    using DatagramPath = std::function<int(const unsigned char* data, int length)>;

    static constexpr unsigned int kUnansweredPing = 9999;
    static constexpr unsigned int kMinimumMtu = 64;

    // Datagrams dropped before they reached the ordering, by reason.
    struct DropCounts {
        unsigned int malformed = 0;         // short, bad size field, unknown type, payload does not parse
        unsigned int badAuthentication = 0; // no key matched
        unsigned int defaultKeyRefused = 0; // default key on a packet outside the handshake
        unsigned int outOfBandRefused = 0;  // out-of-band flag on a type that may not carry it
        unsigned int reflected = 0;         // carries this side's own host id
        unsigned int replayed = 0;          // out-of-band number already seen
        unsigned int tooFarAhead = 0;       // sequence number beyond the window
        unsigned int fragments = 0;         // bad index or count, too large, evicted or expired sets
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
    int GetPort() const { return port_; }
    unsigned long GetBoundAddress() const { return boundAddress_; }
    const sockaddr_in* GetRemoteAddress() const { return socket_->GetRemoteAddress(); }

    // Sends a packet (in band unless its out-of-band flag is set); the last send result, 0 when
    // refused.
    int Send(NetPacket& packet);
    // Sends an out-of-band packet; with `keep` it waits for an acknowledgement and is resent.
    int SendOutOfBand(NetPacket& packet, bool keep);
    // Per frame: heartbeat, gap requests, reading, delivery, out-of-band resends.
    void Update();
    // The oldest delivered packet that is not the link's own business (the caller owns it).
    std::unique_ptr<NetPacket> PopIncomingPacket();
    // Handles one datagram as if the socket had just read it.
    void ProcessDatagram(const unsigned char* data, std::size_t size);

    void AddSessionKey(const std::vector<unsigned char>& key) { keys_.AddSessionKey(key); }
    void KeepNewestSessionKey();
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

    void SetMTU(unsigned int mtu) { mtu_ = mtu < kMinimumMtu ? kMinimumMtu : mtu; }
    unsigned int GetMTU() const { return mtu_; }
    void SetLogEverything(bool enabled) { logEverything_ = enabled; }
    void SetLogResends(bool enabled) { logResends_ = enabled; }
    // Out-of-band packets are dropped at random with this likelihood (0 to 100), for testing.
    void SetTestDropPercentage(int percentage) { testDropPercentage_ = percentage; }
    void SetGapTimeout(int ms) { gapTimeoutMs_ = ms; }
    void SetHeartbeatInterval(int ms) { heartbeatIntervalMs_ = ms; }
    void SetOutOfBandResendTimeout(int ms) { outOfBandTimeoutMs_ = ms; }
    void SetMaxOutOfBandResends(unsigned int count) { maxOutOfBandResends_ = count; }
    void SetLocalHostIdSource(LocalHostIdSource source) { localHostId_ = std::move(source); }
    // Whether datagrams carrying this side's own host id are dropped (on by default; off for a
    // link that talks to its own host).
    void SetReflectionCheck(bool enabled) { reflectionCheck_ = enabled; }
    // The creator for received packets (not owned); null restores the built-in one.
    void SetPacketCreator(NetworkPacketCreatorBase* creator);
    void SetDatagramPath(DatagramPath path) { path_ = std::move(path); }
    int SendToSocket(const unsigned char* data, int length);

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

    const DropCounts& GetDropCounts() const { return drops_; }
    unsigned int GetLastDeliveredSequence() const { return lastDelivered_; }
    std::size_t GetTransmitStoreSize() const { return transmitStore_.size(); }
    std::size_t GetReceiveStoreSize() const { return receiveStore_.size(); }
    std::size_t GetOutOfBandStoreSize() const { return outOfBandStore_.size(); }
    std::size_t GetFragmentSetCount() const { return fragmentSets_.size(); }
    std::size_t GetIncomingCount() const { return incoming_.size(); }
    UdpSocket& GetSocket() { return *socket_; }

    void RequestMissingOnTimeout();
    void ResendTransmitRange(unsigned int first, unsigned int last);
    void ResendOutOfBandPackets();
    void DeliverStoredPackets();

private:
    struct TransmitRecord {
        std::vector<unsigned char> bytes;
        std::vector<std::vector<unsigned char>> fragments; // instead of bytes when split
        unsigned int sequence = 0;
        int lastSendTime = 0;
        unsigned int resendCount = 0;
    };
    struct ReceiveStoreEntry {
        std::unique_ptr<NetPacket> packet; // null: authenticated but unparsable, skipped on delivery
        int gapTime = 0;
        bool gapSeen = false;
    };
    struct FragmentSet {
        unsigned int count = 0;
        std::size_t bytes = 0;
        int createdAt = 0;
        std::map<unsigned int, std::vector<unsigned char>> pieces;
    };

    void Reset(const NetworkSettings& settings);
    int LocalHostId() const { return localHostId_ ? localHostId_() : -1; }
    int SendRecord(const TransmitRecord& record);
    void SendHeartbeat(int now);
    void AddPing(unsigned int value);
    void RequestResend(unsigned int first, unsigned int last);
    void RequestWindow();
    void HandleFragment(std::vector<unsigned char> bytes);
    void HandleAssembled(std::vector<unsigned char> bytes);
    void ReceiveSigned(std::vector<unsigned char> bytes);
    void ReceiveInBand(std::vector<unsigned char> bytes, bool sessionKey);
    bool AcceptOutOfBandSequence(unsigned int sequence);
    void HandleLinkPacket(std::unique_ptr<NetPacket> packet);
    void Deliver(std::unique_ptr<NetPacket> packet);
    void DropDefaultKeyWhenDelivered();
    void ExpireFragmentSets(int now);
    void CheckSource(const sockaddr_in& from);
    bool ShouldLogResends() const { return logEverything_ || logResends_; }
    NetworkPacketCreatorBase& Creator() { return creator_ != nullptr ? *creator_ : defaultCreator_; }

    std::unique_ptr<UdpSocket> socket_;
    int port_ = -1;
    unsigned long boundAddress_ = 0;
    bool bound_ = false;
    bool connected_ = false;
    std::deque<std::unique_ptr<NetPacket>> incoming_;
    bool logEverything_ = false;
    bool logResends_ = true;
    bool statistics_ = false;
    int testDropPercentage_ = 0;
    std::minstd_rand testDropRandom_{1};

    unsigned int nextSequence_ = 1;
    std::deque<TransmitRecord> transmitStore_;
    unsigned int lastDelivered_ = 0;
    std::map<unsigned int, ReceiveStoreEntry> receiveStore_;
    int gapTimeoutMs_ = 4000;
    unsigned int mtu_ = 65507;
    std::map<unsigned int, FragmentSet> fragmentSets_;
    std::deque<TransmitRecord> outOfBandStore_;
    int outOfBandTimeoutMs_ = 800;
    unsigned int nextOutOfBandSequence_ = 0;
    unsigned int maxOutOfBandResends_ = 1;

    SessionKeyList keys_;
    // The default key goes once the in-band packet with this number, the first the peer signed
    // with a session key, is delivered: everything before it has arrived by then.
    bool defaultKeyDropPending_ = false;
    unsigned int defaultKeyDropSequence_ = 0;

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
    DatagramPath path_;
    bool reflectionCheck_ = true;
    DropCounts drops_;
    unsigned int windowRequestLimit_ = 0;
    int windowRequestTime_ = 0;
    NetworkLogLimiter dropLog_;
    NetworkLogLimiter sourceLog_;
    int id_;
};

} // namespace GAME
