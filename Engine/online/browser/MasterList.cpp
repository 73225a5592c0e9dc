/*
 * Keeps the game-server list fed by the list master over a non-blocking TCP connection. Request
 * connects and sends a query, or ExpectStream waits for bytes given to Feed. Poll finishes the
 * connect, flushes queued bytes and passes received data through Feed and Process. That data is a
 * clear header that keys the cipher, then deciphered elements: own address, key list, frequent
 * values and entries, followed by framed messages. Records sit in servers_ and index_. Removals
 * leave holes counted by holeIndex_ and chain records on removed_, which the next Poll frees.
 * Callbacks may disconnect, so every Raise is followed by a kIdle check.
 */
#include "online/browser/MasterList.h"

#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/PlatformRandom.h"
#include "online/PlatformSocket.h"
#include "online/PlatformText.h"
#include "online/PlatformTime.h"
#include "online/browser/ServerRecord.h"
#include "online/browser/StringInterning.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string.h> // explicit_bzero

namespace GAME {

namespace {

// The count handed to OnlineStringHash when choosing which numbered master host name to form.
constexpr int kListMasterHosts = 20;
constexpr std::size_t kMaxRequestText = 256;
constexpr std::size_t kMessageHeader = 3;
constexpr std::size_t kMaxErrorText = 1024;
constexpr char kQueryError[] = "Query Error: ";
constexpr int kMoreWanted = -1; // an element is not whole yet
constexpr int kStopped = -2;    // a callback closed the connection
constexpr int kConnecting = -3; // the connection is still being made

// The destroy hook of servers_: each element is a ServerRecord pointer slot, and the record it
// points to is deleted.
void FreeRecord(void* element)
{
    delete *static_cast<ServerRecord**>(element);
}

// Writes the low `size` bytes most significant first; value 0x0102 with size 2 gives bytes 01 02.
void AppendBigEndian(std::string& bytes, std::uint32_t value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}

// Least significant byte first; 0x01020304 gives bytes 04 03 02 01.
void AppendLittleEndian32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
}

// Text from the master for the host's log and screen: no control characters.
std::string Printable(const char* text, std::size_t length)
{
    std::string out;
    // Copying stops at a NUL, at `length` or at 1024 output characters. Bytes of 0x80 and above
    // pass through unchanged.
    for (std::size_t i = 0; i < length && text[i] != '\0' && out.size() < kMaxErrorText; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace

std::unique_ptr<MasterList> MasterList::Create(const char* queryGame, const char* engineGame, const char* secretKey,
                                               std::uint32_t gameVersion, bool lanMode, MasterListCallback callback,
                                               void* owner)
{
    // Returns null when the online services are unavailable outside LAN mode, when the object
    // cannot be allocated, or when the record array cannot be made.
    if (!lanMode && AvailabilityCheckResult() != AVAILABILITY_AVAILABLE)
        return nullptr;
    std::unique_ptr<MasterList> list(new (std::nothrow) MasterList);
    if (list == nullptr)
        return nullptr;
    list->servers_ = DynArray::Create(sizeof(ServerRecord*), 100, &FreeRecord);
    if (list->servers_ == nullptr)
        return nullptr;
    // Null strings become empty, so later concatenation and c_str never see a null.
    list->queryGame_ = queryGame != nullptr ? queryGame : "";
    list->engineGame_ = engineGame != nullptr ? engineGame : "";
    list->secretKey_ = secretKey != nullptr ? secretKey : "";
    list->gameVersion_ = gameVersion;
    list->callback_ = callback;
    list->owner_ = owner;
    OnlineSeedRand(PlatformTimeMs());
    return list;
}

MasterList::~MasterList()
{
    Disconnect();
    Clear();
    // Wipes the secret's bytes in the string's storage before that storage is released.
    explicit_bzero(secretKey_.data(), secretKey_.size());
}

void MasterList::MakeClientChallenge(unsigned char challenge[8])
{
    // Each byte starts in '!' to '}' (33 + 0..92). From the second byte on, an odd or even value
    // is forced to match a parity running over the previous and first bytes. For example, 0x40
    // with parity 1 becomes 0x41, which can push a byte to '~'.
    challenge[0] = static_cast<unsigned char>('!' + OnlineRand() % 93);
    const unsigned char first = challenge[0];
    int parity = 0;
    for (int i = 1; i < 8; ++i) {
        const unsigned char previous = challenge[i - 1];
        parity ^= ((i ^ previous ^ first) & 1) ^ (previous < first ? 1 : 0) ^ (first < 'O' ? 1 : 0);
        auto c = static_cast<unsigned char>('!' + OnlineRand() % 93);
        if ((c & 1) != parity)
            ++c;
        challenge[i] = c;
    }
}

bool MasterList::Connect()
{
    const OnlineConfig& config = GetOnlineConfig();
    char host[64];
    std::uint32_t address = 0;
    // The hashed game name picks which of the numbered host names to resolve, so a game always
    // reaches the same master.
    const int index = static_cast<int>(OnlineStringHash(queryGame_.c_str(), kListMasterHosts));
    if (!FormServiceHostName(config.listMasterHost, queryGame_.c_str(), index, host, sizeof host) ||
        !ResolveIPv4(host, address))
        return false;
    socket_ = SocketHandle::OpenTcp();
    if (!socket_.IsValid())
        return false;
    const sockaddr_in master = MakeSocketAddress(address, config.listMasterPort);
    connectStart_ = PlatformTimeMs();
    connecting_ = false;
    // A non-blocking connect usually returns EINPROGRESS. connecting_ then makes Poll call
    // FinishConnect, and Flush holds queued bytes until the connect finishes.
    if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&master), sizeof master) == 0)
        return true;
    if (errno != EINPROGRESS) {
        socket_.Close();
        return false;
    }
    connecting_ = true;
    return true;
}

int MasterList::FinishConnect()
{
    int writable = 0;
    int failed = 0;
    if (SocketPoll(socket_.Get(), nullptr, &writable, &failed) < 0)
        return ConnectFailed();
    if (writable == 0 && failed == 0) {
        // A negative timeout in the configuration counts as 0, which fails on the first poll that
        // finds the socket neither writable nor failed.
        const auto timeout = static_cast<std::uint32_t>(std::max(GetOnlineConfig().listConnectTimeoutMs, 0));
        return PlatformTimeElapsed(PlatformTimeMs(), connectStart_, timeout) ? ConnectFailed() : kConnecting;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Writable alone does not mean connected; SO_ERROR carries the outcome of the asynchronous
    // connect.
    if (getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return ConnectFailed();
    connecting_ = false;
    return ML_OK;
}

int MasterList::ConnectFailed()
{
    // The text is set before Disconnect and the events, so callbacks that read the last error see
    // this one.
    SetError("The list master could not be reached.");
    Disconnect();
    Raise(ML_ERROR, nullptr);
    Raise(ML_DISCONNECTED, nullptr);
    return ML_CONNECTION_FAILED;
}

int MasterList::Send(const std::string& bytes)
{
    // Queued bytes are capped at kMaxUnsentBytes; past that, the send is refused rather than
    // grown.
    if (!socket_.IsValid() || unsent_.size() + bytes.size() > kMaxUnsentBytes)
        return ML_CONNECTION_FAILED;
    unsent_ += bytes;
    return Flush();
}

int MasterList::Flush()
{
    while (!connecting_ && !unsent_.empty()) {
        // A return of 0, or any error other than would-block, ends the connection's usefulness and
        // is reported as failure.
        const ssize_t sent = send(socket_.Get(), unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            unsent_.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break; // the rest goes when the socket takes it
        return ML_CONNECTION_FAILED;
    }
    return ML_OK;
}

int MasterList::Request(const char* keyList, const char* filter, std::uint32_t options, int maxServers)
{
    const std::string keys = keyList != nullptr ? keyList : "";
    const std::string query = filter != nullptr ? filter : "";
    // Each string may have at most 256 bytes; longer ones are refused before any connection is
    // touched.
    if (keys.size() > kMaxRequestText || query.size() > kMaxRequestText)
        return ML_MALFORMED;
    // Any earlier connection and its parse state are dropped first. The receive buffer, once
    // allocated, is kept for later requests.
    Disconnect();
    if (buffer_ == nullptr) {
        buffer_.reset(static_cast<unsigned char*>(PlatformAlloc(kBufferBytes)));
        if (buffer_ == nullptr)
            return ML_OUT_OF_MEMORY;
    }
    if (!Connect())
        return ML_CONNECTION_FAILED;

    MakeClientChallenge(challenge_);
    // The body holds these three fixed bytes, the version in little-endian order, the two game
    // names and the challenge. Then come filter and keys, each NUL-ended, the options in
    // big-endian order, and the optional address and server-limit fields that the options select.
    std::string body("\x00\x01\x03", 3);
    AppendLittleEndian32(body, gameVersion_);
    body += queryGame_ + '\0' + engineGame_ + '\0';
    body.append(reinterpret_cast<const char*>(challenge_), sizeof challenge_);
    body += query + '\0' + keys + '\0';
    AppendBigEndian(body, options, 4);
    if ((options & kAlternateAddress) != 0)
        AppendBigEndian(body, 0, 4);
    if ((options & kServerLimit) != 0)
        AppendLittleEndian32(body, static_cast<std::uint32_t>(std::max(maxServers, 0)));
    std::string request;
    // The 2-byte big-endian length counts itself; a 40-byte body gets the prefix 00 2A (42).
    AppendBigEndian(request, static_cast<std::uint32_t>(body.size() + 2), 2);
    request += body;
    if (Send(request) != ML_OK) {
        Disconnect();
        return ML_CONNECTION_FAILED;
    }
    // Options and limit are stored only after the send succeeds; ProcessElement and ApplyEntry
    // read them while parsing the reply.
    options_ = options;
    maxServers_ = maxServers;
    state_ = kReceiving;
    step_ = kHeader;
    return ML_OK;
}

int MasterList::ExpectStream(std::uint32_t options, const unsigned char challenge[8])
{
    // No socket is opened: the stream arrives through Feed, and the stored challenge lets
    // ProcessHeader key the cipher.
    Disconnect();
    if (buffer_ == nullptr) {
        buffer_.reset(static_cast<unsigned char*>(PlatformAlloc(kBufferBytes)));
        if (buffer_ == nullptr)
            return ML_OUT_OF_MEMORY;
    }
    std::memcpy(challenge_, challenge, sizeof challenge_);
    options_ = options;
    maxServers_ = 0;
    state_ = kReceiving;
    step_ = kHeader;
    return ML_OK;
}

// Parse state, queued bytes and the stream's key and frequent-value tables are reset. Server
// records and the buffer stay.
void MasterList::Disconnect()
{
    socket_.Close();
    connecting_ = false;
    unsent_.clear();
    state_ = kIdle;
    step_ = kHeader;
    buffered_ = 0;
    deciphered_ = 0;
    keys_.clear();
    frequent_.clear();
}

void MasterList::FreeRemoved()
{
    while (removed_ != nullptr) {
        ServerRecord* record = removed_;
        removed_ = record->next;
        delete record;
    }
}

void MasterList::Clear()
{
    // Live records are freed through servers_' destroy hook. Removed ones are no longer in the
    // array, so FreeRemoved frees them separately.
    index_.clear();
    servers_->Clear(); // holes free nothing
    holeIndex_.Clear();
    holes_ = 0;
    FreeRemoved();
}

void MasterList::Pack()
{
    if (holes_ == 0)
        return;
    int kept = 0;
    // Live records slide down in order and take their new slot numbers. Slots [A, hole, B, hole]
    // become [A, B], with listSlot 0 and 1, and the hole index is reset to two live slots.
    for (int slot = 0; slot < servers_->Count(); ++slot) {
        auto* record = *static_cast<ServerRecord**>(servers_->Nth(slot));
        if (record == nullptr)
            continue;
        record->listSlot = kept;
        *static_cast<ServerRecord**>(servers_->Nth(kept++)) = record;
    }
    while (servers_->Count() > kept)
        servers_->RemoveAt(servers_->Count() - 1);
    holeIndex_.Reset(kept);
    holes_ = 0;
}

ServerRecord* MasterList::Server(int index) const
{
    // Index counts live records only; with holes, it maps through the hole index. In slots [A,
    // hole, B], index 1 is slot 2.
    const int slot = holes_ == 0 ? index : holeIndex_.SlotOfLive(index);
    const void* element = servers_->Nth(slot);
    return element != nullptr ? *static_cast<ServerRecord* const*>(element) : nullptr;
}

int MasterList::FindServer(std::uint32_t address, std::uint16_t port) const
{
    const auto found = index_.find(AddressKey(address, port));
    if (found == index_.end())
        return -1;
    const int slot = found->second->listSlot;
    // The inverse of Server: a record in slot 2 with one hole before it is live index 1.
    return holes_ == 0 ? slot : slot - holeIndex_.HolesBefore(slot);
}

void MasterList::RemoveServer(int index)
{
    if (ServerRecord* record = Server(index))
        RemoveRecord(record);
}

void MasterList::RemoveRecord(ServerRecord* record)
{
    const std::uint64_t key = AddressKey(record->publicAddress, record->publicPort);
    // The event comes first, so the callback still sees the record in the list.
    Raise(ML_SERVER_DELETED, record);
    // The callback may have taken the record out (or emptied the list): only the index knows.
    const auto found = index_.find(key);
    if (found == index_.end() || found->second != record)
        return;
    index_.erase(found);
    const int slot = record->listSlot;
    // Taking the last slot shortens the array instead of leaving a hole, so the hole index pops it
    // too.
    if (slot == servers_->Count() - 1) {
        servers_->RemoveAt(slot);
        holeIndex_.PopBack();
    } else {
        *static_cast<ServerRecord**>(servers_->Nth(slot)) = nullptr;
        holeIndex_.MarkHole(slot);
        ++holes_;
    }
    record->listSlot = -1;
    // The record is not deleted yet: it waits on removed_ until the next Poll or Clear. A pointer
    // the callback holds therefore stays valid through this pass.
    record->next = removed_;
    removed_ = record;
    // Holes never outnumber the records, so that packing stays a fraction of the removals' work.
    if (holes_ > ServerCount())
        Pack();
}

void MasterList::Raise(int event, ServerRecord* server)
{
    if (callback_ != nullptr)
        callback_(this, event, server, owner_);
}

void MasterList::SetError(const std::string& text)
{
    lastError_ = text;
    // Sized as characters plus a terminator for the conversion; the terminator is then popped so
    // the wide string holds only characters.
    lastErrorWide_.assign(Utf8CountChars(text.c_str()) + 1, u'\0');
    Utf8ToUcs2(text.c_str(), lastErrorWide_.data(), lastErrorWide_.size());
    lastErrorWide_.pop_back();
}

int MasterList::Malformed(const char* why)
{
    SetError(why);
    Disconnect();
    Raise(ML_ERROR, nullptr);
    Raise(ML_DISCONNECTED, nullptr);
    return ML_MALFORMED;
}

int MasterList::ConnectionLost()
{
    const std::size_t prefix = sizeof kQueryError - 1;
    // The master may answer with clear text starting "Query Error: " instead of a header. If the
    // connection closes while the header is still awaited, that text becomes the error.
    if (step_ == kHeader && buffered_ >= prefix && std::memcmp(buffer_.get(), kQueryError, prefix) == 0) {
        SetError(Printable(reinterpret_cast<const char*>(buffer_.get()) + prefix, buffered_ - prefix));
        Raise(ML_ERROR, nullptr);
    }
    Disconnect();
    Raise(ML_DISCONNECTED, nullptr);
    return ML_CONNECTION_FAILED;
}

int MasterList::Poll()
{
    // Records removed during the previous Poll's callbacks are freed here, once no callback is
    // running.
    FreeRemoved();
    if (state_ == kIdle || !socket_.IsValid())
        return ML_OK;
    if (connecting_) {
        const int connected = FinishConnect();
        if (connected == kConnecting)
            return ML_OK;
        if (connected != ML_OK)
            return connected;
    }
    if (Flush() != ML_OK)
        return ConnectionLost();
    unsigned char received[kBufferBytes];
    // Reading no more than the buffer's free room lets one Feed call take all of it.
    const std::size_t room = kBufferBytes - buffered_;
    const ssize_t got = recv(socket_.Get(), received, room, 0);
    // A zero-byte read means the master closed the connection.
    if (got == 0)
        return ConnectionLost();
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? ML_OK : ConnectionLost();
    return Feed(received, static_cast<std::size_t>(got));
}

int MasterList::Feed(const unsigned char* data, std::size_t length)
{
    if (buffer_ == nullptr)
        return ML_OK;
    while (length > 0 && state_ != kIdle) {
        // Data is copied in pieces no larger than the free room. Each piece is processed, which
        // frees room by consuming elements, before the next is copied.
        const std::size_t take = std::min(length, kBufferBytes - buffered_);
        std::memcpy(buffer_.get() + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        const int result = Process();
        if (result != ML_OK)
            return result;
        // An element that cannot fit the buffer would never be read.
        if (buffered_ == kBufferBytes)
            return Malformed("The list master sent an element larger than the receive buffer.");
    }
    return ML_OK;
}

int MasterList::Process()
{
    if (step_ == kHeader) {
        const int header = ProcessHeader();
        if (header == kMoreWanted)
            return ML_OK;
        if (header != ML_OK)
            return header;
    }
    // Everything after the header is one cipher stream, deciphered once in arrival order.
    cipher_.Decrypt(buffer_.get() + deciphered_, buffered_ - deciphered_);
    deciphered_ = buffered_;
    while (state_ != kIdle && buffered_ > 0) {
        std::size_t used = 0;
        const int result = step_ == kDone ? ProcessMessage(used) : ProcessElement(used);
        if (result == kMoreWanted || result == kStopped)
            return ML_OK;
        if (result != ML_OK)
            return result;
        // Consumed bytes are moved out, and deciphered_ moves down with buffered_ so it still
        // marks the boundary of deciphered bytes.
        std::memmove(buffer_.get(), buffer_.get() + used, buffered_ - used);
        buffered_ -= used;
        deciphered_ -= used;
    }
    return ML_OK;
}

int MasterList::ProcessHeader()
{
    const unsigned char* header = buffer_.get();
    if (buffered_ < 1)
        return kMoreWanted;
    const std::size_t prefix = static_cast<std::size_t>(header[0] ^ 0xEC) + 2;
    // At least 3 bytes are needed so the two option bytes exist. For example, if the first byte
    // yields prefix 6 and byte 5 yields a challenge length of 10, the header is 16 bytes.
    if (buffered_ < std::max<std::size_t>(prefix, 3))
        return kMoreWanted;
    const std::size_t challengeLength = header[prefix - 1] ^ 0xEA;
    if (buffered_ < prefix + challengeLength)
        return kMoreWanted;
    backendOptions_ = static_cast<std::uint16_t>((header[1] << 8) | header[2]);
    cipher_.KeyFromChallenges(challenge_, header + prefix, challengeLength, secretKey_.c_str());
    const std::size_t used = prefix + challengeLength;
    std::memmove(buffer_.get(), buffer_.get() + used, buffered_ - used);
    buffered_ -= used;
    // The header is in clear and is removed here, so deciphering starts at the stream's first byte
    // after it.
    deciphered_ = 0;
    step_ = kOwnAddress;
    return ML_OK;
}

int MasterList::ProcessElement(std::size_t& used)
{
    const unsigned char* data = buffer_.get();
    using Result = MasterListParser::Result;
    Result result = Result::Ok;
    switch (step_) {
    case kOwnAddress: {
        if (buffered_ < 6)
            return kMoreWanted;
        std::uint16_t port = 0;
        // Address and port stay in the byte order they arrived in; a port of 0xFFFF marks an error
        // text instead.
        std::memcpy(&port, data + 4, 2);
        if (port == 0xFFFF) {
            // An error: its text, which must end inside the buffer.
            const void* nul = std::memchr(data + 6, 0, buffered_ - 6);
            if (nul == nullptr)
                return kMoreWanted;
            // The length runs through the NUL, and the text excludes the 6-byte prefix and that
            // NUL, hence used - 7.
            used = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) + 1;
            SetError(Printable(reinterpret_cast<const char*>(data + 6), used - 7));
            // After an error the connection stays open in the message step, so later messages are
            // still read.
            step_ = kDone;
            state_ = kConnected;
            Raise(ML_ERROR, nullptr);
            return state_ == kIdle ? kStopped : ML_OK;
        }
        std::memcpy(&ownAddress_, data, 4);
        defaultPort_ = port;
        used = 6;
        // With kNoServerList the stream moves to messages right after the address, skipping the
        // key list, frequent values and entries.
        if ((options_ & kNoServerList) != 0) {
            step_ = kDone;
            state_ = kConnected;
        } else {
            step_ = kKeyList;
        }
        Raise(ML_OWN_ADDRESS, nullptr);
        return state_ == kIdle ? kStopped : ML_OK;
    }
    case kKeyList:
        result = MasterListParser::ParseKeyList(data, buffered_, used, keys_);
        if (result == Result::Ok)
            step_ = kFrequentValues;
        break;
    case kFrequentValues:
        result = MasterListParser::ParseFrequentValues(data, buffered_, used, frequent_);
        if (result == Result::Ok)
            step_ = kServers;
        break;
    case kServers: {
        MasterListParser::Entry entry;
        result = MasterListParser::ParseEntry(data, buffered_, used, keys_, frequent_, defaultPort_, false, entry);
        if (result != Result::Ok)
            break;
        if (entry.end) {
            step_ = kDone;
            state_ = kConnected;
            Raise(ML_LIST_COMPLETE, nullptr);
            return state_ == kIdle ? kStopped : ML_OK;
        }
        return ApplyEntry(entry, false);
    }
    default:
        break;
    }
    if (result == Result::NeedMore)
        return kMoreWanted;
    if (result == Result::Malformed)
        return Malformed("The list master sent malformed list data.");
    return ML_OK;
}

int MasterList::ProcessMessage(std::size_t& used)
{
    const unsigned char* data = buffer_.get();
    if (buffered_ < 2)
        return kMoreWanted;
    // The 2-byte big-endian length includes the 3-byte header, so 9 means a 6-byte body. Lengths
    // below 3, or above the buffer, can never be read.
    const std::size_t length = static_cast<std::size_t>((data[0] << 8) | data[1]);
    if (length < kMessageHeader || length > kBufferBytes)
        return Malformed("The list master sent a message of a wrong length.");
    if (buffered_ < length)
        return kMoreWanted;
    used = length;
    const unsigned char* body = data + kMessageHeader;
    const std::size_t bodyLength = length - kMessageHeader;
    using Result = MasterListParser::Result;
    switch (data[2]) {
    case 1: {
        std::size_t keyBytes = 0;
        if (MasterListParser::ParseKeyList(body, bodyLength, keyBytes, keys_) != Result::Ok)
            return Malformed("The list master sent a malformed key list.");
        return ML_OK;
    }
    case 2: {
        MasterListParser::Entry entry;
        std::size_t entryBytes = 0;
        if (MasterListParser::ParseEntry(body, bodyLength, entryBytes, keys_, frequent_, defaultPort_, true, entry) !=
                Result::Ok ||
            entry.end)
            return Malformed("The list master sent a malformed server entry.");
        return ApplyEntry(entry, true);
    }
    case 3: {
        // A keep-alive goes back as it came, in clear.
        const std::string echo(reinterpret_cast<const char*>(data), length);
        if (Send(echo) != ML_OK)
            return ConnectionLost();
        return ML_OK;
    }
    case 4: {
        if (bodyLength < 6)
            return Malformed("The list master sent a malformed deletion.");
        // A deletion names a server by its 4-byte address and 2-byte port. An unknown server is
        // ignored.
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::memcpy(&address, body, 4);
        std::memcpy(&port, body + 4, 2);
        const auto known = index_.find(AddressKey(address, port));
        if (known != index_.end())
            RemoveRecord(known->second);
        return state_ == kIdle ? kStopped : ML_OK;
    }
    default:
        return ML_OK; // answers to requests this client never makes, and unknown kinds
    }
}

int MasterList::ApplyEntry(const MasterListParser::Entry& entry, bool pushed)
{
    const auto known = index_.find(AddressKey(entry.publicAddress, entry.publicPort));
    ServerRecord* record = known != index_.end() ? known->second : nullptr;
    const bool added = record == nullptr;
    if (added) {
        const int configured = GetOnlineConfig().maxListServers;
        // A positive per-request limit can only lower the configured cap, never raise it.
        const int limit = maxServers_ > 0 ? std::min(maxServers_, configured) : configured;
        if (ServerCount() >= limit)
            return Malformed("The list master sent more servers than the list may hold.");
        // The unique_ptr keeps ownership until the array, hole index and address index all hold
        // the record. Each failure step undoes the ones before it, and the unique_ptr deletes the
        // record.
        std::unique_ptr<ServerRecord> made = ServerRecord::Create(entry.publicAddress, entry.publicPort);
        ServerRecord* raw = made.get();
        if (made == nullptr || !servers_->Append(&raw)) {
            Disconnect();
            return ML_OUT_OF_MEMORY;
        }
        raw->listSlot = servers_->Count() - 1;
        try {
            holeIndex_.PushBack();
        } catch (const std::bad_alloc&) {
            servers_->RemoveAt(servers_->Count() - 1);
            Disconnect();
            return ML_OUT_OF_MEMORY;
        }
        try {
            index_.emplace(AddressKey(entry.publicAddress, entry.publicPort), raw);
        } catch (const std::bad_alloc&) {
            servers_->RemoveAt(servers_->Count() - 1);
            holeIndex_.PopBack();
            Disconnect();
            return ML_OUT_OF_MEMORY;
        }
        record = made.release();
    }
    record->flags = entry.flags;
    record->privateAddress = entry.privateAddress;
    record->privatePort = entry.privatePort;
    record->icmpAddress = entry.icmpAddress;
    // Values are added to the record's existing keys rather than replacing the whole set.
    for (const auto& [key, value] : entry.values)
        record->AddKey(key.c_str(), value.c_str());
    const bool basic = (entry.flags & ServerRecord::kBasicValues) != 0;
    const bool full = (entry.flags & ServerRecord::kFullValues) != 0;
    if (basic)
        record->state |= ServerRecord::kBasicKeys;
    if (full)
        record->state |= ServerRecord::kFullKeys;
    // An entry carrying neither basic nor full values clears both key flags, so the host sees that
    // the record's keys are not current.
    if (!basic && !full)
        record->state &= static_cast<unsigned char>(~(ServerRecord::kBasicKeys | ServerRecord::kFullKeys));
    if (added)
        Raise(ML_SERVER_ADDED, record);
    // A known record, or any record pushed by a message, is reported as updated unless a callback
    // disconnected in between.
    if (!added || pushed) {
        if (state_ != kIdle)
            Raise(ML_SERVER_UPDATED, record);
    }
    return state_ == kIdle ? kStopped : ML_OK;
}

int MasterList::SendWithRetry(const std::string& message)
{
    if (state_ == kIdle) {
        // With no open stream, a no-list request opens a connection just to carry messages.
        const int opened = Request("", "", kNoServerList, 0);
        if (opened != ML_OK) {
            Raise(ML_DISCONNECTED, nullptr);
            return opened;
        }
    }
    if (Send(message) == ML_OK)
        return ML_OK;
    // One reconnect and resend is tried after a failed send; a second failure is reported as
    // connection failed.
    const int reopened = Request("", "", kNoServerList, 0);
    if (reopened != ML_OK) {
        Raise(ML_DISCONNECTED, nullptr);
        return reopened;
    }
    return Send(message) == ML_OK ? ML_OK : ML_CONNECTION_FAILED;
}

int MasterList::RequestServerInfo(std::uint32_t address, std::uint16_t port)
{
    return SendMessage(address, port, nullptr, 0) == ML_OK ? ML_OK : ML_CONNECTION_FAILED;
}

int MasterList::SendMessage(std::uint32_t address, std::uint16_t port, const unsigned char* payload, std::size_t length)
{
    // Type 1 asks for the server's keys, type 2 relays the payload to it.
    const bool relay = payload != nullptr;
    // The limit keeps the whole message, with its 3-byte header and 6-byte address, within the
    // receive buffer's size.
    if (length > kBufferBytes - kMessageHeader - 6)
        return ML_MALFORMED;
    std::string message;
    // The length covers the header, address and payload; a 10-byte relay payload gives 19.
    AppendBigEndian(message, static_cast<std::uint32_t>(kMessageHeader + 6 + length), 2);
    message += static_cast<char>(relay ? 2 : 1);
    // Address and port are copied in the byte order the caller gives.
    message.append(reinterpret_cast<const char*>(&address), 4);
    message.append(reinterpret_cast<const char*>(&port), 2);
    if (relay)
        message.append(reinterpret_cast<const char*>(payload), length);
    return SendWithRetry(message);
}

int MasterList::SendNatCookie(std::uint32_t address, std::uint16_t port, std::uint32_t cookie)
{
    unsigned char payload[10] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
    // The cookie follows the fixed bytes most significant first; 0x11223344 gives 11 22 33 44.
    for (int i = 0; i < 4; ++i)
        payload[6 + i] = static_cast<unsigned char>(cookie >> (24 - 8 * i));
    return SendMessage(address, port, payload, sizeof payload);
}

} // namespace GAME
