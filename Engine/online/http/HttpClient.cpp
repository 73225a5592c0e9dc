/*
 * Keeps every HTTP request in one process-wide table of reusable HttpConnection records, and the
 * public functions reach that table only under its lock. A start takes a free record, growing the
 * table four records at a time, stamps it with an id and begins it. A blocking start then steps
 * that record until it ends; non-blocking ones are driven by HttpPoll. Shut-down is
 * reference-counted, and when asked for while a step may be running callbacks it waits until that
 * step ends, so no record is freed under a callback.
 */
#include "online/http/HttpClient.h"

#include "core/threads/CriticalSection.h"
#include "online/PlatformMemory.h"
#include "online/PlatformText.h"

#include <memory>
#include <new>
#include <vector>

namespace GAME {

namespace {

// An id is the slot in its low bits and the request's serial above them.
constexpr int kSlotBits = 10;
// 1024 records at most; Find gets the slot back as id & (kMaxSlots - 1).
constexpr int kMaxSlots = 1 << kSlotBits;
// Serials run from 1 to 2^21 - 1, so (serial << 10) | slot stays a positive int: serial 3 in slot
// 5 gives 3 * 1024 + 5 = 3077, and the largest id is 2^31 - 1.
constexpr int kSerialMask = (1 << (31 - kSlotBits)) - 1;
// Because 1024 is a multiple of 4, the table can fill up exactly to kMaxSlots.
constexpr int kGrowth = 4;
constexpr int kBlockingWaitMs = 10;
// The length check in HttpDownloadToFileW leaves one byte of these buffers for the NUL.
constexpr std::size_t kWideConversionBytes = 1024;

class HttpTable {
public:
    void Initialize() { ++references_; }
    void Shutdown();
    int Start(const HttpConnection::Request& request);
    void Poll();
    void Abort(int requestId);
    HttpConnection* Find(int requestId);
    int OpenCount() const;

    CriticalSection& Lock() { return lock_; }

private:
    using Slots = std::vector<std::unique_ptr<HttpConnection>, PlatformAllocator<std::unique_ptr<HttpConnection>>>;

    int TakeSlot();
    void RunBlocking(HttpConnection& connection, int id);
    // Counts a step that may run callbacks; the last one out carries out a deferred shut-down.
    void EnterStep() { ++stepping_; }
    void LeaveStep();
    void FreeAll();

    CriticalSection lock_;
    Slots slots_;
    int references_ = 0;
    int serial_ = 0;
    int stepping_ = 0;
    bool shutdownPending_ = false;
};

HttpTable& Table()
{
    // Built on first use. Records sit behind unique_ptrs, so a reference to one stays valid when
    // the vector grows.
    static HttpTable table;
    return table;
}

void HttpTable::Shutdown()
{
    // A call with references_ already at 0 does nothing; only the last reference frees.
    if (references_ == 0 || --references_ > 0)
        return;
    // Inside a Poll or a blocking run, callbacks may still hold records, so the freeing waits for
    // LeaveStep.
    if (stepping_ > 0)
        shutdownPending_ = true;
    else
        FreeAll();
}

void HttpTable::FreeAll()
{
    shutdownPending_ = false;
    // FreeAll runs only with stepping_ at 0, so no record is mid-step and Abort releases each one
    // at once.
    for (auto& connection : slots_)
        connection->Abort();
    // Swapping with an empty vector frees its storage, which clear() would keep.
    Slots().swap(slots_);
}

void HttpTable::LeaveStep()
{
    if (--stepping_ == 0 && shutdownPending_ && references_ == 0)
        FreeAll();
}

int HttpTable::TakeSlot()
{
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i]->InUse())
            return static_cast<int>(i);
    // -1 when four more records would pass 1024.
    if (slots_.size() + kGrowth > static_cast<std::size_t>(kMaxSlots))
        return -1;
    const std::size_t first = slots_.size();
    try {
        slots_.reserve(first + kGrowth);
        for (int i = 0; i < kGrowth; ++i) {
            std::unique_ptr<HttpConnection> connection(new (std::nothrow) HttpConnection);
            if (connection == nullptr)
                throw std::bad_alloc();
            slots_.push_back(std::move(connection));
        }
    } catch (const std::bad_alloc&) {
        // Drops any part of the batch already added; those records are destroyed with their
        // unique_ptrs.
        slots_.resize(first);
        return -1;
    }
    // The first of the new records is free.
    return static_cast<int>(first);
}

int HttpTable::Start(const HttpConnection::Request& request)
{
    // An empty address is refused before a slot or a serial is spent.
    if (request.url == nullptr || *request.url == '\0')
        return -1;
    // A start without HttpInitialize takes a reference itself, so an HttpShutdown is still needed
    // to free the table.
    if (references_ == 0)
        Initialize();
    const int slot = TakeSlot();
    if (slot < 0)
        return -1;
    // Wraps from kSerialMask back to 1 and never to 0, so every id is at least 1024.
    serial_ = serial_ >= kSerialMask ? 1 : serial_ + 1;
    const int id = (serial_ << kSlotBits) | slot;
    HttpConnection& connection = *slots_[static_cast<std::size_t>(slot)];
    // On failure the record stays free and that serial is skipped.
    if (!connection.Begin(id, request))
        return -1;
    if (!request.blocking)
        return id;
    RunBlocking(connection, id);
    // The id is already dead here, because the completed callback has run.
    return 0;
}

void HttpTable::RunBlocking(HttpConnection& connection, int id)
{
    // The request's own deadline ends it; a later request may take the record from inside the
    // completed callback, hence the id check.
    EnterStep();
    while (connection.InUse() && connection.Id() == id) {
        connection.Step();
        // No wait follows the step that ended the request.
        if (connection.InUse() && connection.Id() == id)
            connection.WaitForActivity(kBlockingWaitMs);
    }
    // A shut-down asked for during this request's callbacks takes effect here.
    LeaveStep();
}

void HttpTable::Poll()
{
    if (OpenCount() == 0)
        return;
    EnterStep();
    // Callbacks may start requests, which can grow the table: index it afresh each time.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        // A request that a callback starts in a new record past i is stepped in this same poll;
        // one that reuses an earlier slot waits for the next poll.
        HttpConnection& connection = *slots_[i];
        if (connection.InUse())
            connection.Step();
    }
    LeaveStep();
}

HttpConnection* HttpTable::Find(int requestId)
{
    // This also rejects 0 and -1, the values the start functions return when they give no open id.
    if (requestId <= 0)
        return nullptr;
    const auto slot = static_cast<std::size_t>(requestId & (kMaxSlots - 1));
    if (slot >= slots_.size())
        return nullptr;
    HttpConnection* const connection = slots_[slot].get();
    // A slot reused by a later request carries another serial, so an old id finds nothing.
    return connection->InUse() && connection->Id() == requestId ? connection : nullptr;
}

void HttpTable::Abort(int requestId)
{
    if (HttpConnection* connection = Find(requestId))
        connection->Abort();
}

int HttpTable::OpenCount() const
{
    int open = 0;
    for (const auto& connection : slots_)
        open += connection->InUse() ? 1 : 0;
    return open;
}

} // namespace

void HttpInitialize()
{
    CriticalSectionLock lock(Table().Lock());
    Table().Initialize();
}

void HttpShutdown()
{
    CriticalSectionLock lock(Table().Lock());
    Table().Shutdown();
}

int HttpGet(const char* url, bool blocking, HttpCompletedCallback completed, void* param)
{
    HttpConnection::Request request;
    request.kind = HttpConnection::kMemory;
    request.url = url;
    request.blocking = blocking;
    request.completed = completed;
    request.param = param;
    CriticalSectionLock lock(Table().Lock());
    return Table().Start(request);
}

int HttpStream(const char* url, const char* headers, bool blocking, HttpProgressCallback progress,
               HttpCompletedCallback completed, void* param)
{
    HttpConnection::Request request;
    request.kind = HttpConnection::kStream;
    request.url = url;
    request.headers = headers;
    request.blocking = blocking;
    request.progress = progress;
    request.completed = completed;
    request.param = param;
    CriticalSectionLock lock(Table().Lock());
    return Table().Start(request);
}

int HttpDownloadToFileW(const char16_t* url, const char16_t* headers, bool blocking, HttpProgressCallback progress,
                        HttpCompletedCallback completed, void* param)
{
    // A cut address would name another file: too long is refused, not cut.
    if (url == nullptr || Ucs2Utf8Length(url) >= kWideConversionBytes ||
        (headers != nullptr && Ucs2Utf8Length(headers) >= kWideConversionBytes))
        return -1;
    char narrowUrl[kWideConversionBytes];
    char narrowHeaders[kWideConversionBytes];
    Ucs2ToUtf8(url, narrowUrl, sizeof narrowUrl);
    if (headers != nullptr)
        Ucs2ToUtf8(headers, narrowHeaders, sizeof narrowHeaders);
    // The narrow copies last only until HttpStream returns, which is enough because Begin copies
    // the address and headers into the record.
    return HttpStream(narrowUrl, headers != nullptr ? narrowHeaders : nullptr, blocking, progress, completed, param);
}

void HttpPoll()
{
    CriticalSectionLock lock(Table().Lock());
    Table().Poll();
}

void HttpAbortRequest(int requestId)
{
    CriticalSectionLock lock(Table().Lock());
    Table().Abort(requestId);
}

int SSLSetEngine(int requestId, int engine)
{
    CriticalSectionLock lock(Table().Lock());
    HttpConnection* const connection = Table().Find(requestId);
    // 1 only for a known open id whose encryption could be set.
    return connection != nullptr && connection->SetEncryption(engine) ? 1 : 0;
}

int HttpGetBodyFraming(int requestId)
{
    CriticalSectionLock lock(Table().Lock());
    const HttpConnection* const connection = Table().Find(requestId);
    // An id that has ended reports unknown framing.
    return connection != nullptr ? connection->Framing() : HTTP_FRAMING_UNKNOWN;
}

int HttpOpenRequestCount()
{
    CriticalSectionLock lock(Table().Lock());
    return Table().OpenCount();
}

} // namespace GAME
