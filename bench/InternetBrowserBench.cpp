// One Internet list update of 200 reporting servers from the project's list master, taken by a
// client's server browser through the server-list callback into its list of ServerInfo entries,
// against the online services' browser alone with an empty callback, the two browsers living in
// one process and refreshed in turn. The "ratio" counter is what the engine's side costs on top
// of receiving and parsing the list and pinging its servers; "slowest_ms" is the longest single
// refresh of either. Every update must finish: one that does not ends the benchmark with an error.
#include "core/Engine.h"
#include "core/system/TimeSystem.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/NetworkServerBrowser.h"
#include "net/managers/ServerConnectionManager.h"

#include "OnlineServers/ListMaster.h"
#include "OnlineServers/ReportedServerTable.h"
#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/browser/ServerBrowser.h"

#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kServers = 200;
constexpr const char* kGame = "kerravelon";
constexpr const char* kSecret = "gT4qZp";
// hostport, hostname, mapname, numplayers, maxplayers and the four custom keys of the list.
const unsigned char kKeys[] = {4, 1, 5, 8, 10, 50, 51, 52, 53};

// An engine that logs nothing and is a network client.
class ClientEngine : public GAME::Engine {
public:
    ClientEngine()
    {
        GAME::gEngine = this;
        ReplaceConnectionManagers(std::make_unique<GAME::ClientConnectionManager>(),
                                  std::make_unique<GAME::ServerConnectionManager>());
        SetAsNetworkClient();
    }
    ~ClientEngine() override { GAME::gEngine = nullptr; }
};

// The list master with 200 verified servers on loopback addresses, each reporting the list's keys.
// They are listed as behind a NAT, so the browser takes their values from the list and pings each
// (the system answers on loopback; without the right to open ICMP sockets the pings fail at once).
struct ListedServers {
    ListedServers()
    {
        for (int i = 0; i < kServers; ++i) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(0x7F000100u + static_cast<std::uint32_t>(i));
            address.sin_port = htons(42801);
            GAME::Tools::ReportedServer& server = table.Add(address);
            server.gameName = kGame;
            server.verified = true;
            server.pairs = {{"hostport", "42800"},
                            {"hostname", "Server " + std::to_string(i)},
                            {"mapname", "Levels/Harbour"},
                            {"numplayers", std::to_string(i % 6)},
                            {"maxplayers", "6"},
                            {"custom_game_key", "Tides"},
                            {"custom_difficulty_key", "2"},
                            {"custom_elapsed_time_key", std::to_string(i * 1000)},
                            {"custom_locked_key", std::to_string(i % 2)}};
            table.Touch(server);
        }
        GAME::Tools::ListMaster::Settings settings;
        settings.games[kGame] = kSecret;
        settings.behindNat = true;
        settings.push = false;
        lister = std::make_unique<GAME::Tools::ListMaster>(table, nullptr, settings);
        GAME::OnlineConfig config = GAME::GetOnlineConfig();
        config.listMasterHost = "127.0.0.1";
        config.listMasterPort = lister->Port();
        config.secretKey = u"gT4qZp";
        GAME::SetOnlineConfig(config);
        // No check has run: one poll without a probe counts the services as available.
        GAME::AvailabilityCheckReset();
        GAME::AvailabilityCheckPoll();
    }
    ~ListedServers() { GAME::SetOnlineConfig(saved); }

    // Polls the master and the browser until the update is over; false when it never was.
    bool Run(const std::function<void()>& pollBrowser, const std::function<bool()>& done) const
    {
        for (int round = 0; round < 100000 && !done(); ++round) {
            lister->Poll();
            pollBrowser();
        }
        return done();
    }

    GAME::OnlineConfig saved = GAME::GetOnlineConfig();
    GAME::Tools::ReportedServerTable table;
    std::unique_ptr<GAME::Tools::ListMaster> lister;
};

struct PlainListener {
    bool complete = false;
    int added = 0;
    static void Callback(GAME::ServerBrowser*, int reason, GAME::ServerRecord*, void* user)
    {
        auto& self = *static_cast<PlainListener*>(user);
        self.added += reason == GAME::SB_SERVER_ADDED ? 1 : 0;
        self.complete |= reason == GAME::SB_UPDATE_COMPLETE;
    }
};

void BM_InternetListUpdateVsServicesBrowser(benchmark::State& state)
{
    GAME::InitializeTimeSystem();
    ClientEngine engine;
    ListedServers servers;
    GAME::NetworkServerBrowser browser;
    browser.SetBrowsingMode(GAME::BROWSING_MODE_INTERNET);
    if (!browser.InitializeInternetBrowser(u"kerravelon", u"gT4qZp")) {
        state.SkipWithError("no Internet browser");
        return;
    }
    double engineSeconds = 0;
    double plainSeconds = 0;
    double slowest = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        browser.UpdateServerList(nullptr);
        if (!servers.Run([&] { browser.Update(); }, [&] { return !browser.IsServerListUpdating(); })) {
            state.SkipWithError("the engine's update did not finish");
            break;
        }
        auto end = std::chrono::steady_clock::now();
        const double engineRefresh = std::chrono::duration<double>(end - start).count();
        engineSeconds += engineRefresh;
        if (browser.GetServerList().size() != static_cast<std::size_t>(kServers)) {
            state.SkipWithError("the engine's list is incomplete");
            break;
        }

        PlainListener listener;
        GAME::ServerBrowser* plain = GAME::ServerBrowserCreateW(u"kerravelon", u"kerravelon", u"gT4qZp", 0, 10, 1, false,
                                                                &PlainListener::Callback, &listener);
        start = std::chrono::steady_clock::now();
        GAME::ServerBrowserRequestListW(plain, true, true, kKeys, static_cast<int>(sizeof kKeys), u"");
        const bool finished = servers.Run([&] { GAME::ServerBrowserPoll(plain); }, [&] { return listener.complete; });
        end = std::chrono::steady_clock::now();
        GAME::ServerBrowserDestroy(plain);
        if (!finished) {
            state.SkipWithError("the services' update did not finish");
            break;
        }
        const double plainRefresh = std::chrono::duration<double>(end - start).count();
        plainSeconds += plainRefresh;
        slowest = std::max({slowest, engineRefresh, plainRefresh});
        if (listener.added != kServers) {
            state.SkipWithError("the services' list is incomplete");
            break;
        }
    }
    state.counters["engine_ms"] = 1000 * engineSeconds / static_cast<double>(state.iterations());
    state.counters["services_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["slowest_ms"] = 1000 * slowest;
    state.counters["ratio"] = plainSeconds > 0 ? engineSeconds / plainSeconds : 0;
}
BENCHMARK(BM_InternetListUpdateVsServicesBrowser)->Unit(benchmark::kMillisecond);

} // namespace
