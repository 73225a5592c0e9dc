/*
 * Ties the master list and the query engine together behind one host callback and a set of plain
 * entry points. Create builds both parts with static trampolines that receive the browser as their
 * owner pointer. OnListEvent turns newly added servers into queries, and both trampolines
 * translate their events into the host's reasons. Poll runs the engine, then the list. The
 * blocking calls instead loop through Block, which polls both until a condition clears or the
 * deadline passes. A blocking single-server refresh learns that its server has been reported on
 * when auxTarget_ is cleared.
 */
#include "online/browser/ServerBrowser.h"

#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/PlatformText.h"
#include "online/PlatformTime.h"
#include "online/QueryReportKeyNames.h"
#include "online/browser/ServerRecord.h"

#include <arpa/inet.h>

#include <algorithm>
#include <new>
#include <string>
#include <string.h> // explicit_bzero

namespace GAME {

namespace {

// The key list sent to the master is kept below this many characters.
constexpr std::size_t kMaxKeyListText = 256;
constexpr int kBlockingStepMs = 10;

} // namespace

std::unique_ptr<ServerBrowser> ServerBrowser::Create(const char* queryGame, const char* engineGame,
                                                     const char* secretKey, std::uint32_t gameVersion,
                                                     int maxConcurrentQueries, int queryVersion, bool lanMode,
                                                     ServerBrowserCallback callback, void* userData,
                                                     std::unique_ptr<Pinger> pinger)
{
    // Outside LAN mode nothing is built unless the availability check has answered available.
    if (!lanMode && AvailabilityCheckResult() != AVAILABILITY_AVAILABLE)
        return nullptr;
    std::unique_ptr<ServerBrowser> browser(new (std::nothrow) ServerBrowser);
    if (browser == nullptr)
        return nullptr;
    // Both parts get the browser as owner; events raised before callback_ is set reach no host,
    // since Report checks it.
    browser->list_ = MasterList::Create(queryGame, engineGame, secretKey, gameVersion, lanMode, &OnListEvent,
                                        browser.get());
    browser->engine_ =
        QueryEngine::Create(queryVersion, maxConcurrentQueries, std::move(pinger), &OnQueryEvent, browser.get());
    // If one part failed, the unique_ptrs free whatever was made.
    if (browser->list_ == nullptr || browser->engine_ == nullptr)
        return nullptr;
    browser->callback_ = callback;
    browser->userData_ = userData;
    return browser;
}

ServerBrowser::~ServerBrowser()
{
    // The engine holds records of the list: forget them before the list frees them.
    if (engine_ != nullptr)
        engine_->Forget();
}

void ServerBrowser::Report(int reason, ServerRecord* server)
{
    if (callback_ != nullptr)
        callback_(this, reason, server, userData_);
}

void ServerBrowser::OnListEvent(MasterList* list, int event, ServerRecord* server, void* owner)
{
    auto& browser = *static_cast<ServerBrowser*>(owner);
    switch (event) {
    case ML_SERVER_ADDED: {
        browser.Report(SB_SERVER_ADDED, server);
        // A server already answered with keys, or already queued, is not queued again, and none is
        // queued while a single-server refresh runs.
        const bool known = (server->state & (ServerRecord::kBasicKeys | ServerRecord::kFullKeys)) != 0 &&
                           (server->state & ServerRecord::kAnswered) != 0;
        const bool queued = (server->state & (ServerRecord::kBasicQueued | ServerRecord::kFullQueued |
                                              ServerRecord::kPingQueued)) != 0;
        if (known || queued || browser.auxRunning_)
            break;
        // A server that takes no direct queries only gets a ping; otherwise it gets a basic query
        // when basic keys are set, else a full one.
        QueryEngine::Type type = QueryEngine::kFull;
        if ((server->flags & ServerRecord::kDirectQueries) == 0)
            type = QueryEngine::kPing;
        else if (browser.engine_->BasicKeyCount() > 0)
            type = QueryEngine::kBasic;
        // Bit 0x80 of the back end options is passed as the verify flag; new servers go to the
        // back of the waiting list.
        browser.engine_->Queue(server, type, (list->GetBackendOptions() & 0x80) != 0, false);
        break;
    }
    case ML_SERVER_UPDATED:
        // The record's state bits decide whether the host hears of an update or a failure.
        browser.Report((server->state & 0x43) != 0 ? SB_SERVER_UPDATED : SB_UPDATE_FAILED, server);
        break;
    case ML_SERVER_DELETED:
        browser.engine_->Remove(server);
        browser.Report(SB_SERVER_DELETED, server);
        break;
    case ML_LIST_COMPLETE:
        if (browser.disconnectAfter_)
            list->Disconnect();
        // While queries are still in flight, the host hears SB_UPDATE_COMPLETE later, through the
        // engine's kIdle in OnQueryEvent.
        if (browser.engine_->InFlight() == 0 || list->ServerCount() == 0)
            browser.Report(SB_UPDATE_COMPLETE, nullptr);
        break;
    case ML_ERROR:
        browser.Report(SB_ERROR, nullptr);
        break;
    case ML_OWN_ADDRESS:
        browser.engine_->SetOwnAddress(list->GetOwnAddress());
        break;
    default:
        break;
    }
    // Any event about the server a blocking refresh waits on ends that wait.
    if (server != nullptr && server == browser.auxTarget_)
        browser.auxTarget_ = nullptr;
}

void ServerBrowser::OnQueryEvent(int event, ServerRecord* server, void* owner)
{
    auto& browser = *static_cast<ServerBrowser*>(owner);
    // Indexed by engine event: kAnswered, kFailed, kIdle and kVerified map in that order; any
    // other value reports nothing.
    static constexpr int kReasons[] = {SB_SERVER_UPDATED, SB_UPDATE_FAILED, SB_UPDATE_COMPLETE, SB_VERIFICATION};
    if (event >= 0 && event < 4)
        browser.Report(kReasons[event], server);
    if (server != nullptr && server == browser.auxTarget_)
        browser.auxTarget_ = nullptr;
}

void ServerBrowser::Poll()
{
    engine_->Poll();
    list_->Poll();
}

template <class Busy>
int ServerBrowser::Block(Busy busy)
{
    // The deadline holds on the tick count, and on the sleeps taken, so that a clock that does
    // not move (a test's) cannot keep the loop going.
    const std::uint32_t start = PlatformTimeMs();
    // A negative configured time-out counts as 0, so the first busy pass returns
    // ML_CONNECTION_FAILED; with 1000 ms the loop sleeps at most 100 times.
    const auto deadline = static_cast<std::uint32_t>(std::max(GetOnlineConfig().blockingRequestTimeoutMs, 0));
    // When busy() is false from the start, nothing is polled and the result is ML_OK.
    for (std::uint32_t slept = 0; busy(); slept += kBlockingStepMs) {
        if (slept >= deadline || PlatformTimeElapsed(PlatformTimeMs(), start, deadline))
            return ML_CONNECTION_FAILED;
        PlatformSleep(kBlockingStepMs);
        engine_->Poll();
        const int result = list_->Poll();
        // A list error ends the wait with its code; the engine's Poll returns nothing to check.
        if (result != ML_OK)
            return result;
    }
    return ML_OK;
}

int ServerBrowser::RequestList(bool async, bool disconnectAfter, const unsigned char* keyIds, int keyCount,
                               const char* filter, std::uint32_t options, int maxServers)
{
    std::string keyList;
    unsigned char basic[QueryEngine::kMaxBasicKeys];
    int basicCount = 0;
    // Names are joined as "\name\name". The first name that would bring the text to 256 characters
    // stops the loop, so it and every later id are left out of both the list and the basic keys.
    // For example, 30 short names all go into the list, and the first 20 ids become basic keys.
    for (int i = 0; i < keyCount && keyIds != nullptr; ++i) {
        const std::string name = std::string("\\") + QueryReportKeyName(keyIds[i]);
        if (keyList.size() + name.size() >= kMaxKeyListText)
            break;
        keyList += name;
        if (basicCount < QueryEngine::kMaxBasicKeys)
            basic[basicCount++] = keyIds[i];
    }
    // Set before the request so that servers it adds get basic queries with these keys.
    engine_->SetBasicKeys(basic, basicCount);
    disconnectAfter_ = disconnectAfter;
    const int result = list_->Request(keyList.c_str(), filter, options, maxServers);
    // Errors and asynchronous requests return at once; otherwise the call waits until the list
    // stops receiving and no query is in flight.
    if (result != ML_OK || async)
        return result;
    return Block([this] { return list_->GetState() == MasterList::kReceiving || engine_->InFlight() > 0; });
}

void ServerBrowser::StopListUpdate()
{
    list_->Disconnect();
    engine_->Forget();
}

void ServerBrowser::EmptyList()
{
    // Stopping first means the engine holds no record when the list clears them.
    StopListUpdate();
    list_->Clear();
}

int ServerBrowser::AuxUpdateServer(ServerRecord* server, bool async, bool fullUpdate)
{
    if (server == nullptr)
        return ML_MALFORMED;
    // While set, OnListEvent does not queue servers added during this refresh.
    auxRunning_ = true;
    int result = ML_OK;
    if ((server->flags & ServerRecord::kDirectQueries) != 0) {
        engine_->Remove(server);
        // At the front so it goes ahead of the servers already waiting.
        engine_->Queue(server, fullUpdate ? QueryEngine::kFull : QueryEngine::kBasic,
                       (list_->GetBackendOptions() & 0x80) != 0, true);
    } else {
        // A server without direct queries is refreshed through the master instead.
        result = list_->RequestServerInfo(server->publicAddress, server->publicPort);
    }
    if (result == ML_OK && !async) {
        auxTarget_ = server;
        // The wait ends when some event names this server and clears auxTarget_, or at the
        // deadline.
        result = Block([this] { return auxTarget_ != nullptr; });
        auxTarget_ = nullptr;
    }
    auxRunning_ = false;
    return result;
}

int ServerBrowser::SendNatCookie(std::uint32_t address, std::uint16_t port, std::uint32_t cookie)
{
    return list_->SendNatCookie(address, port, cookie);
}

ServerBrowser* ServerBrowserCreate(const char* queryGame, const char* engineGame, const char* secretKey,
                                   int gameVersion, int maxConcurrentQueries, int queryVersion, bool lanMode,
                                   ServerBrowserCallback callback, void* userData)
{
    return ServerBrowser::Create(queryGame, engineGame, secretKey, static_cast<std::uint32_t>(gameVersion),
                                 maxConcurrentQueries, queryVersion, lanMode, callback, userData)
        .release();
}

ServerBrowser* ServerBrowserCreateW(const char16_t* queryGame, const char16_t* engineGame, const char16_t* secretKey,
                                    int gameVersion, int maxConcurrentQueries, int queryVersion, bool lanMode,
                                    ServerBrowserCallback callback, void* userData)
{
    char query[256];
    char engine[256];
    char secret[256];
    Ucs2ToAscii(queryGame, query, sizeof query);
    Ucs2ToAscii(engineGame, engine, sizeof engine);
    Ucs2ToAscii(secretKey, secret, sizeof secret);
    ServerBrowser* browser = ServerBrowserCreate(query, engine, secret, gameVersion, maxConcurrentQueries,
                                                 queryVersion, lanMode, callback, userData);
    // The converted key is wiped once creation has been tried, whether or not it succeeded.
    explicit_bzero(secret, sizeof secret);
    return browser;
}

void ServerBrowserDestroy(ServerBrowser* browser)
{
    delete browser;
}

void ServerBrowserPoll(ServerBrowser* browser)
{
    if (browser != nullptr)
        browser->Poll();
}

int ServerBrowserRequestList(ServerBrowser* browser, bool async, bool disconnectAfter, const unsigned char* keyIds,
                             int keyCount, const char* filter, std::uint32_t options, int maxServers)
{
    if (browser == nullptr)
        return ML_CONNECTION_FAILED;
    return browser->RequestList(async, disconnectAfter, keyIds, keyCount, filter, options, maxServers);
}

int ServerBrowserRequestListW(ServerBrowser* browser, bool async, bool disconnectAfter, const unsigned char* keyIds,
                              int keyCount, const char16_t* filter)
{
    char text[1024];
    Ucs2ToUtf8(filter, text, sizeof text);
    // The wide form asks with no options and no server limit.
    return ServerBrowserRequestList(browser, async, disconnectAfter, keyIds, keyCount, text, 0, 0);
}

void ServerBrowserStopListUpdate(ServerBrowser* browser)
{
    if (browser != nullptr)
        browser->StopListUpdate();
}

void ServerBrowserEmptyList(ServerBrowser* browser)
{
    if (browser != nullptr)
        browser->EmptyList();
}

int ServerBrowserServerCount(ServerBrowser* browser)
{
    return browser != nullptr ? browser->ServerCount() : 0;
}

int ServerBrowserQueuedServerCount(ServerBrowser* browser)
{
    return browser != nullptr ? browser->QueuedServerCount() : 0;
}

std::uint32_t ServerBrowserGetOwnPublicIPv4(ServerBrowser* browser)
{
    return browser != nullptr ? browser->GetOwnPublicIPv4() : 0;
}

int ServerBrowserSendNatCookieW(ServerBrowser* browser, const char16_t* address, int port, int cookie)
{
    if (browser == nullptr)
        return ML_CONNECTION_FAILED;
    char dotted[128];
    Ucs2ToAscii(address, dotted, sizeof dotted);
    in_addr parsed{};
    // Anything but a dotted IPv4 address gives ML_MALFORMED.
    if (inet_pton(AF_INET, dotted, &parsed) != 1)
        return ML_MALFORMED;
    // inet_pton already gives the address in network order; the port is cut to 16 bits and
    // converted to match.
    return browser->SendNatCookie(parsed.s_addr, htons(static_cast<std::uint16_t>(port)), static_cast<std::uint32_t>(cookie));
}

int ServerBrowserAuxUpdateServer(ServerBrowser* browser, ServerRecord* server, bool async, bool fullUpdate)
{
    return browser != nullptr ? browser->AuxUpdateServer(server, async, fullUpdate) : ML_CONNECTION_FAILED;
}

} // namespace GAME
