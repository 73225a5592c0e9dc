#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"
#include "online/browser/MasterList.h"
#include "online/browser/QueryEngine.h"

#include <cstdint>
#include <memory>

namespace GAME {

class ServerBrowser;
class ServerRecord;

enum ServerBrowserReason : int {
    SB_SERVER_ADDED = 0,
    SB_SERVER_UPDATED = 1,
    SB_UPDATE_FAILED = 2,
    SB_SERVER_DELETED = 3,
    SB_UPDATE_COMPLETE = 4,
    SB_ERROR = 5,
    SB_VERIFICATION = 6,
};

using ServerBrowserCallback = void (*)(ServerBrowser* browser, int reason, ServerRecord* server, void* userData);

// What a client holds while it looks for Internet games: the master list, which names the
// servers, and the query engine, which asks each server for its keys and ping; everything reaches
// the host through one callback. Polled once a frame; the blocking list request and single-server
// update poll every 10 ms up to the configured deadline (then error 3). Main thread.
class GAME_API ServerBrowser : public PlatformAllocated {
public:
    // Null when not in LAN mode and the availability check did not answer "available", or when
    // a socket or memory is missing. Without the privilege for ICMP sockets pings fail at once.
    static std::unique_ptr<ServerBrowser> Create(const char* queryGame, const char* engineGame, const char* secretKey,
                                                 std::uint32_t gameVersion, int maxConcurrentQueries, int queryVersion,
                                                 bool lanMode, ServerBrowserCallback callback, void* userData,
                                                 std::unique_ptr<Pinger> pinger = Pinger::Open());
    ~ServerBrowser();

    void Poll();
    // Asks the master for the list with the keys' names; the first 20 ids become the basic
    // queries' keys. Blocking (async false) until the list and its queries are done. 0 or an error.
    int RequestList(bool async, bool disconnectAfter, const unsigned char* keyIds, int keyCount, const char* filter,
                    std::uint32_t options, int maxServers);
    void StopListUpdate();
    void EmptyList();
    // Refreshes one server: a query at the front when it answers direct queries, else the master
    // is asked for its keys. Blocking unless async. 0 or an error.
    int AuxUpdateServer(ServerRecord* server, bool async, bool fullUpdate);
    int SendNatCookie(std::uint32_t address, std::uint16_t port, std::uint32_t cookie);

    int ServerCount() const { return list_->ServerCount(); }
    int QueuedServerCount() const { return engine_->InFlight() + engine_->Pending(); }
    std::uint32_t GetOwnPublicIPv4() const { return list_->GetOwnAddress(); }
    MasterList& List() { return *list_; }
    QueryEngine& Engine() { return *engine_; }

private:
    ServerBrowser() = default;
    static void OnListEvent(MasterList* list, int event, ServerRecord* server, void* owner);
    static void OnQueryEvent(int event, ServerRecord* server, void* owner);
    void Report(int reason, ServerRecord* server);
    // Polls both parts every 10 ms while `busy` holds, up to the deadline; 0, the first error, or 3.
    template <class Busy>
    int Block(Busy busy);

    std::unique_ptr<QueryEngine> engine_;
    std::unique_ptr<MasterList> list_;
    ServerBrowserCallback callback_ = nullptr;
    void* userData_ = nullptr;
    bool auxRunning_ = false;
    ServerRecord* auxTarget_ = nullptr;
    bool disconnectAfter_ = false;
};

// The entry points. The wide forms convert their texts (names to ASCII, the filter to UTF-8, each
// into the buffer size the services allow) and call the narrow ones.
GAME_API ServerBrowser* ServerBrowserCreate(const char* queryGame, const char* engineGame, const char* secretKey,
                                            int gameVersion, int maxConcurrentQueries, int queryVersion, bool lanMode,
                                            ServerBrowserCallback callback, void* userData);
GAME_API ServerBrowser* ServerBrowserCreateW(const char16_t* queryGame, const char16_t* engineGame,
                                             const char16_t* secretKey, int gameVersion, int maxConcurrentQueries,
                                             int queryVersion, bool lanMode, ServerBrowserCallback callback,
                                             void* userData);
GAME_API void ServerBrowserDestroy(ServerBrowser* browser);
GAME_API void ServerBrowserPoll(ServerBrowser* browser);
// Options 0x02 (no list: a connection for messages only), 0x08 (an alternate address follows)
// and 0x80 (at most maxServers servers); the wide form asks with none.
GAME_API int ServerBrowserRequestList(ServerBrowser* browser, bool async, bool disconnectAfter,
                                      const unsigned char* keyIds, int keyCount, const char* filter,
                                      std::uint32_t options, int maxServers);
GAME_API int ServerBrowserRequestListW(ServerBrowser* browser, bool async, bool disconnectAfter,
                                       const unsigned char* keyIds, int keyCount, const char16_t* filter);
GAME_API void ServerBrowserStopListUpdate(ServerBrowser* browser);
GAME_API void ServerBrowserEmptyList(ServerBrowser* browser);
GAME_API int ServerBrowserServerCount(ServerBrowser* browser);
GAME_API int ServerBrowserQueuedServerCount(ServerBrowser* browser);
// This machine's public address (network order) as the master sees it; 0 while unknown.
GAME_API std::uint32_t ServerBrowserGetOwnPublicIPv4(ServerBrowser* browser);
// The dotted address, the port in host order.
GAME_API int ServerBrowserSendNatCookieW(ServerBrowser* browser, const char16_t* address, int port, int cookie);
GAME_API int ServerBrowserAuxUpdateServer(ServerBrowser* browser, ServerRecord* server, bool async, bool fullUpdate);

} // namespace GAME
