// The project's online servers for the sample host and for trying the game by hand: the
// availability endpoint, the reporting master and the list master on 127.0.0.1, on the ports
// given (0: free ports, printed at start).
//
//     OnlineServers [--availability-port N] [--master-port N] [--list-port N] [--status N]
//                   [--game NAME=KEY]... [--seconds N]
#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/ListMaster.h"
#include "OnlineServers/ReportingMaster.h"

#include "online/PlatformTime.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

bool ParseNumber(const char* text, long long& value)
{
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, value);
    return error == std::errc() && last == end;
}

int Usage()
{
    std::fprintf(stderr, "usage: OnlineServers [--availability-port N] [--master-port N] [--list-port N]\n"
                         "                     [--status N] [--game NAME=KEY]... [--seconds N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long long availabilityPort = 27900;
    long long masterPort = 27900;
    long long listPort = 28910;
    long long status = 0;
    long long seconds = 0;
    GAME::Tools::GameKeys games;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        long long number = 0;
        if (option == "--game") {
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr || equals == value)
                return Usage();
            games[std::string(value, equals)] = equals + 1;
            continue;
        }
        if (!ParseNumber(value, number) || number < 0)
            return Usage();
        if (option == "--availability-port" && number <= 0xFFFF)
            availabilityPort = number;
        else if (option == "--master-port" && number <= 0xFFFF)
            masterPort = number;
        else if (option == "--list-port" && number <= 0xFFFF)
            listPort = number;
        else if (option == "--status")
            status = number;
        else if (option == "--seconds")
            seconds = number;
        else
            return Usage();
    }

    // The availability endpoint and the reporting master share one port by default, as the
    // services do; the master then hands the probes over.
    const bool shared = availabilityPort == masterPort && availabilityPort != 0;
    GAME::Tools::AvailabilityServer availability(shared ? GAME::Tools::AvailabilityServer::kSharedPort
                                                        : static_cast<int>(availabilityPort));
    availability.SetStatus(static_cast<std::uint32_t>(status));
    GAME::Tools::ReportedServerTable table;
    GAME::Tools::ReportingMaster::Settings masterSettings;
    masterSettings.port = static_cast<int>(masterPort);
    masterSettings.games = games;
    GAME::Tools::ReportingMaster master(table, masterSettings);
    if (shared)
        master.ShareWith(&availability);
    GAME::Tools::ListMaster::Settings listSettings;
    listSettings.port = static_cast<int>(listPort);
    listSettings.games = games;
    GAME::Tools::ListMaster lister(table, &master, listSettings);
    if ((!shared && !availability.IsOpen()) || !master.IsOpen() || !lister.IsOpen()) {
        std::fprintf(stderr, "OnlineServers: cannot bind the ports asked for\n");
        return 1;
    }
    std::printf("availability 127.0.0.1:%d\nmaster 127.0.0.1:%d\nlist 127.0.0.1:%d\n",
                shared ? master.Port() : availability.Port(), master.Port(), lister.Port());
    std::fflush(stdout);

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const std::uint32_t start = GAME::PlatformTimeMs();
    while (stopRequested == 0) {
        availability.Poll();
        master.Poll();
        lister.Poll();
        if (seconds > 0 && GAME::PlatformTimeElapsed(GAME::PlatformTimeMs(), start, static_cast<std::uint32_t>(seconds * 1000)))
            break;
        GAME::PlatformSleep(5);
    }
    return 0;
}
