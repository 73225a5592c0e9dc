#pragma once

#include "core/EngineApi.h"
#include "online/DynArray.h"
#include "online/PlatformMemory.h"
#include "online/SocketHandle.h"
#include "online/browser/HoleIndex.h"
#include "online/browser/ListStreamCipher.h"
#include "online/browser/MasterListParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class MasterList;
class ServerRecord;

enum MasterListEvent : int {
    ML_SERVER_ADDED = 0,
    ML_SERVER_UPDATED = 1,
    ML_SERVER_DELETED = 2,
    ML_LIST_COMPLETE = 3,
    ML_DISCONNECTED = 4,
    ML_ERROR = 5,
    ML_OWN_ADDRESS = 6,
};

enum MasterListResult : int {
    ML_OK = 0,
    ML_CONNECTION_FAILED = 3,
    ML_MALFORMED = 4,
    ML_OUT_OF_MEMORY = 5,
};

using MasterListCallback = void (*)(MasterList* list, int event, ServerRecord* server, void* owner);

// The browser's connection to the list master: one TCP connection that sends the list request,
// then reads the master's stream (a clear header, then one continuous cipher stream: this
// client's own address, the key list, frequent values and the server entries), and afterwards
// the master's pushed messages (new or changed servers, deletions, keep-alives). The client sends
// in clear: requests and messages asking the master for one server's keys or to relay a payload
// (a NAT cookie). Nothing waits on the master: the connection is made and the client's bytes
// are sent by the polls that follow a request, what the socket does not take yet is kept for the
// next poll, and a connection not made within the configured time, or a master that stops
// reading, ends with error 3. Every byte from the master is untrusted: a malformed element ends
// the connection with error 4 and keeps what was stored. Records stay in the list across
// connections. Main thread.
class GAME_API MasterList : public PlatformAllocated {
public:
    enum State { kIdle = 1, kConnected = 2, kReceiving = 3 };
    // Request options.
    static constexpr std::uint32_t kNoServerList = 0x02;
    static constexpr std::uint32_t kAlternateAddress = 0x08;
    static constexpr std::uint32_t kServerLimit = 0x80;
    static constexpr std::size_t kBufferBytes = 4096;
    // Bytes for the master that its socket has not taken yet, at most (a master that reads
    // nothing for that long has gone).
    static constexpr std::size_t kMaxUnsentBytes = 64 * 1024;

    // Null when memory runs out, or when not in LAN mode and the availability check did not
    // answer "available".
    static std::unique_ptr<MasterList> Create(const char* queryGame, const char* engineGame, const char* secretKey,
                                              std::uint32_t gameVersion, bool lanMode, MasterListCallback callback,
                                              void* owner);
    ~MasterList();
    MasterList(const MasterList&) = delete;
    MasterList& operator=(const MasterList&) = delete;

    // Starts connecting and queues a list request, without waiting for either; key list and
    // filter must each be shorter than 257 characters. 0, or 3 when the master's address is
    // unknown or the connection was refused at once. A connection not made within the
    // configured time fails in a later poll (error 3, event 5).
    int Request(const char* keyList, const char* filter, std::uint32_t options, int maxServers);
    // Frees removed records, moves the connection on, sends what waits and reads and handles
    // what the master sent. 0, 3 (not made, or lost), 4 (malformed) or 5 (out of memory).
    int Poll();
    void Disconnect();
    // Handles bytes as if the master had sent them (the poll's own path).
    int Feed(const unsigned char* data, std::size_t length);
    // Waits for a stream without a connection, as after a request with these options and this
    // client challenge, for bytes given to Feed (tests, fuzzing, benchmarks).
    int ExpectStream(std::uint32_t options, const unsigned char challenge[8]);

    // Messages to the master, queued like the request: a messages-only connection is opened when
    // none is, and a new one tried once when the socket refuses the message. 0 or an error.
    int RequestServerInfo(std::uint32_t address, std::uint16_t port);
    int SendMessage(std::uint32_t address, std::uint16_t port, const unsigned char* payload, std::size_t length);
    int SendNatCookie(std::uint32_t address, std::uint16_t port, std::uint32_t cookie);

    int ServerCount() const { return servers_->Count() - holes_; }
    // The records in the order the master gave them. Neither look-up changes the list, and each
    // costs O(log n) while removals have left holes, so an owner may look up every server it is
    // told about, deletions included.
    ServerRecord* Server(int index) const;
    int FindServer(std::uint32_t address, std::uint16_t port) const;
    // Event 2, then the record leaves the list and is freed at the next poll.
    void RemoveServer(int index);
    // Removes and frees every record.
    void Clear();

    State GetState() const { return state_; }
    // Whether the connection is still being made.
    bool IsConnecting() const { return connecting_; }
    std::uint32_t GetOwnAddress() const { return ownAddress_; }
    std::uint16_t GetBackendOptions() const { return backendOptions_; }
    const std::string& GetLastError() const { return lastError_; }
    const std::u16string& GetLastErrorW() const { return lastErrorWide_; }
    const unsigned char* GetClientChallenge() const { return challenge_; }

    // 8 printable characters whose parity follows the master's rule.
    static void MakeClientChallenge(unsigned char challenge[8]);

private:
    enum Step { kHeader, kOwnAddress, kKeyList, kFrequentValues, kServers, kDone };

    MasterList() = default;
    // Starts a non-blocking connection; false when it cannot even start.
    bool Connect();
    // ML_OK once connected, a negative value while the connection is being made, else the
    // failure (reported).
    int FinishConnect();
    int ConnectFailed();
    // Queues the bytes and sends what the socket takes. 0, or 3 when the socket failed or the
    // master has left too much unread.
    int Send(const std::string& bytes);
    int Flush();
    int SendWithRetry(const std::string& message);
    int Process();
    int ProcessHeader();
    int ProcessElement(std::size_t& used);
    int ProcessMessage(std::size_t& used);
    int Malformed(const char* why);
    int ConnectionLost();
    void Raise(int event, ServerRecord* server);
    void SetError(const std::string& text);
    int ApplyEntry(const MasterListParser::Entry& entry, bool pushed);
    static std::uint64_t AddressKey(std::uint32_t address, std::uint16_t port)
    {
        return (std::uint64_t(address) << 16) | port;
    }
    void FreeRemoved();
    // Event 2, then the record leaves the list (when the callback has not taken it out already).
    void RemoveRecord(ServerRecord* record);
    // Closes the holes that removals leave, keeping the order; each record learns its new slot.
    // Positions are seen only through Server and FindServer, which count the holes (holeIndex_),
    // so that packing is no change a caller can see.
    void Pack();

    std::string queryGame_;
    std::string engineGame_;
    std::string secretKey_;
    std::uint32_t gameVersion_ = 0;
    MasterListCallback callback_ = nullptr;
    void* owner_ = nullptr;

    State state_ = kIdle;
    Step step_ = kHeader;
    SocketHandle socket_;
    bool connecting_ = false;
    std::uint32_t connectStart_ = 0;
    std::string unsent_; // clear bytes for the master, in order
    // ServerRecord*, owned; a removed record leaves a null hole until the array is packed, so
    // that a removal costs the same however long the list is.
    std::unique_ptr<DynArray> servers_;
    int holes_ = 0;
    HoleIndex holeIndex_; // the holes of servers_, slot for slot
    // The same records by address and port: lists of many thousands stay linear to read.
    using Index = std::unordered_map<std::uint64_t, ServerRecord*, std::hash<std::uint64_t>, std::equal_to<std::uint64_t>,
                                     PlatformAllocator<std::pair<const std::uint64_t, ServerRecord*>>>;
    Index index_;
    ServerRecord* removed_ = nullptr;   // linked by next, freed at the next poll
    std::vector<MasterListParser::Key> keys_;
    std::vector<std::string> frequent_;
    unsigned char challenge_[8] = {};
    PlatformBlock<unsigned char[]> buffer_;
    std::size_t buffered_ = 0;
    std::size_t deciphered_ = 0; // bytes of the buffer already deciphered
    ListStreamCipher cipher_;
    std::string lastError_;
    std::u16string lastErrorWide_;
    std::uint32_t ownAddress_ = 0;
    std::uint16_t defaultPort_ = 0;
    std::uint32_t options_ = 0;
    std::uint16_t backendOptions_ = 0x80;
    int maxServers_ = 0;
};

} // namespace GAME
