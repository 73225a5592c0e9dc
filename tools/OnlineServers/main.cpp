// The project's online servers for the sample host and for trying the game by hand: the
// availability endpoint, the reporting master and the list master on 127.0.0.1, the two NAT
// negotiation servers on 127.0.0.1 and 127.0.0.2, on the ports given (0: free ports, printed at
// start), and, when asked for, the version service over HTTP and over HTTPS (with the certificate
// chain and key files given) at "/version". With --behind-nat 1 the list master lists every
// server as one behind a NAT, so that a client on this machine joins through NAT negotiation.
// Each game's secret key is read from the first line of the file named after its game name, so
// that it never shows in the list of processes.
//
//     OnlineServers [--availability-port N] [--master-port N] [--list-port N] [--nat-port N]
//                   [--behind-nat 0|1] [--status N] [--game NAME=KEYFILE]... [--http-port N]
//                   [--https-port N --cert FILE --key FILE] [--version-reply TEXT] [--seconds N]
#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/HttpServer.h"
#include "OnlineServers/ListMaster.h"
#include "OnlineServers/NatNegotiationServers.h"
#include "OnlineServers/ReportingMaster.h"
#include "OnlineServers/VersionService.h"

#include "online/PlatformTime.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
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

// The first line of the file, without its line end; false when the file cannot be read or the
// line is empty.
bool ReadKeyFile(const char* path, std::string& key)
{
    std::ifstream file(path);
    if (!std::getline(file, key))
        return false;
    while (!key.empty() && (key.back() == '\r' || key.back() == ' ' || key.back() == '\t'))
        key.pop_back();
    return !key.empty();
}

int Usage()
{
    std::fprintf(stderr, "usage: OnlineServers [--availability-port N] [--master-port N] [--list-port N]\n"
                         "                     [--nat-port N] [--behind-nat 0|1] [--status N]\n"
                         "                     [--game NAME=KEYFILE]...\n"
                         "                     [--http-port N] [--https-port N --cert FILE --key FILE]\n"
                         "                     [--version-reply TEXT]\n"
                         "                     [--seconds N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long long availabilityPort = 27900;
    long long masterPort = 27900;
    long long listPort = 28910;
    long long natPort = 27901;
    long long behindNat = 0;
    long long status = 0;
    long long seconds = 0;
    long long httpPort = -1;
    long long httpsPort = -1;
    std::string certificateFile;
    std::string keyFile;
    GAME::Tools::VersionService versions;
    GAME::Tools::GameKeys games;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        long long number = 0;
        if (option == "--game") {
            const char* equals = std::strchr(value, '=');
            std::string key;
            if (equals == nullptr || equals == value)
                return Usage();
            if (!ReadKeyFile(equals + 1, key)) {
                std::fprintf(stderr, "OnlineServers: cannot read the key of %s from %s\n",
                             std::string(value, equals).c_str(), equals + 1);
                return 1;
            }
            games[std::string(value, equals)] = key;
            continue;
        }
        if (option == "--cert" || option == "--key" || option == "--version-reply") {
            if (option == "--cert")
                certificateFile = value;
            else if (option == "--key")
                keyFile = value;
            else
                versions.SetReply(value);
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
        else if (option == "--nat-port" && number <= 0xFFFF)
            natPort = number;
        else if (option == "--behind-nat" && number <= 1)
            behindNat = number;
        else if (option == "--http-port" && number <= 0xFFFF)
            httpPort = number;
        else if (option == "--https-port" && number <= 0xFFFF)
            httpsPort = number;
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
    masterSettings.keepLog = false;
    GAME::Tools::ReportingMaster master(table, masterSettings);
    if (shared)
        master.ShareWith(&availability);
    GAME::Tools::ListMaster::Settings listSettings;
    listSettings.port = static_cast<int>(listPort);
    listSettings.games = games;
    listSettings.behindNat = behindNat != 0;
    GAME::Tools::ListMaster lister(table, &master, listSettings);
    GAME::Tools::NatNegotiationServers::Settings natSettings;
    natSettings.port = static_cast<int>(natPort);
    natSettings.keepLog = false;
    GAME::Tools::NatNegotiationServers nat(natSettings);
    // The version service, over HTTP and HTTPS as asked.
    const auto makeWebServer = [&](long long port, bool tls) -> std::unique_ptr<GAME::Tools::HttpServer> {
        if (port < 0)
            return nullptr;
        GAME::Tools::HttpServer::Settings settings;
        settings.port = static_cast<int>(port);
        settings.tls = tls;
        settings.certificateFile = certificateFile;
        settings.keyFile = keyFile;
        auto server = std::make_unique<GAME::Tools::HttpServer>(settings);
        server->SetHandler([&versions](const GAME::Tools::HttpServer::Request& request) { return versions.Answer(request); });
        return server;
    };
    if (httpsPort >= 0 && (certificateFile.empty() || keyFile.empty()))
        return Usage();
    const std::unique_ptr<GAME::Tools::HttpServer> http = makeWebServer(httpPort, false);
    const std::unique_ptr<GAME::Tools::HttpServer> https = makeWebServer(httpsPort, true);
    if ((!shared && !availability.IsOpen()) || !master.IsOpen() || !lister.IsOpen() || (http && !http->IsOpen()) ||
        (https && !https->IsOpen()) || !nat.IsOpen()) {
        std::fprintf(stderr, "OnlineServers: cannot bind the ports asked for (or load the certificate)\n");
        return 1;
    }
    std::printf("availability 127.0.0.1:%d\nmaster 127.0.0.1:%d\nlist 127.0.0.1:%d\nnat 127.0.0.1:%d 127.0.0.2:%d\n",
                shared ? master.Port() : availability.Port(), master.Port(), lister.Port(), nat.Port(), nat.Port());
    if (http)
        std::printf("http 127.0.0.1:%d\n", http->Port());
    if (https)
        std::printf("https 127.0.0.1:%d\n", https->Port());
    std::fflush(stdout);

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const std::uint32_t start = GAME::PlatformTimeMs();
    while (stopRequested == 0) {
        availability.Poll();
        master.Poll();
        lister.Poll();
        nat.Poll();
        if (http)
            http->Poll();
        if (https)
            https->Poll();
        if (seconds > 0 && GAME::PlatformTimeElapsed(GAME::PlatformTimeMs(), start, static_cast<std::uint32_t>(seconds * 1000)))
            break;
        GAME::PlatformSleep(5);
    }
    return 0;
}
