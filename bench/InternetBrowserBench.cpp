// One Internet list update of 200 reporting servers from the project's list master, taken by a
// client's server browser through the server-list callback into its list of ServerInfo entries,
// against the online services' browser alone with an empty callback. Each side makes its own
// browser for a refresh and frees it before the other side runs, and the two take turns in rounds
// until their ratio settles (PairedRounds.h). "engine_vs_services" is the engine's time over the
// services' alone: what the engine's side costs on top of receiving and parsing the list and
// pinging its servers; "slowest_ms" is the longest single refresh of either. Both sides must list
// every server with its keys: a refresh that does not ends the benchmark with an error.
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
#include "online/browser/ServerRecord.h"

#include "PairedRounds.h"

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
    double slowest = 0;
    bool noBrowser = false;
    const auto engineSide = [&] {
        GAME::NetworkServerBrowser browser;
        browser.SetBrowsingMode(GAME::BROWSING_MODE_INTERNET);
        if (!browser.InitializeInternetBrowser(u"kerravelon", u"gT4qZp")) {
            noBrowser = true;
            return -1.0;
        }
        bool finished = false;
        const double seconds = GAME::Bench::WallSeconds([&] {
            browser.UpdateServerList(nullptr);
            finished = servers.Run([&] { browser.Update(); }, [&] { return !browser.IsServerListUpdating(); });
        });
        slowest = std::max(slowest, seconds);
        const auto& listed = browser.GetServerList();
        const bool whole = listed.size() == static_cast<std::size_t>(kServers) &&
                           std::all_of(listed.begin(), listed.end(), [](const auto& server) {
                               return server->record != nullptr && server->record->GetValue("hostname") != nullptr;
                           });
        browser.ShutdownInternetBrowser();
        return finished && whole ? seconds : -1.0;
    };
    const auto servicesSide = [&] {
        PlainListener listener;
        GAME::ServerBrowser* plain = GAME::ServerBrowserCreateW(u"kerravelon", u"kerravelon", u"gT4qZp", 0, 10, 1, false,
                                                                &PlainListener::Callback, &listener);
        if (plain == nullptr)
            return -1.0;
        bool finished = false;
        const double seconds = GAME::Bench::WallSeconds([&] {
            GAME::ServerBrowserRequestListW(plain, true, true, kKeys, static_cast<int>(sizeof kKeys), u"");
            finished = servers.Run([&] { GAME::ServerBrowserPoll(plain); }, [&] { return listener.complete; });
        });
        slowest = std::max(slowest, seconds);
        int withKeys = 0;
        for (int i = 0; i < GAME::ServerBrowserServerCount(plain); ++i)
            withKeys += plain->List().Server(i)->GetValue("hostname") != nullptr ? 1 : 0;
        GAME::ServerBrowserDestroy(plain);
        return finished && listener.added == kServers && withKeys == kServers ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state,
        [&] { return noBrowser ? "no Internet browser" : "an update did not finish, or its list is incomplete"; },
        engineSide, servicesSide, {5, 21, 0.03});
    if (!result)
        return;
    state.counters["engine_ms"] = 1000 * result->aSeconds;
    state.counters["services_ms"] = 1000 * result->bSeconds;
    state.counters["slowest_ms"] = 1000 * slowest;
    state.counters["engine_vs_services"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_InternetListUpdateVsServicesBrowser)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
