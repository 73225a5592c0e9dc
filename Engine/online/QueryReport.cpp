/*
 * Implements the engine's reporting entry points over QueryReportInstance objects. Start opens a
 * UDP socket, resolves the address and binds it, then picks the instance, fills Settings and
 * QueryReportCallbacks and hands the socket over. A failure before the instance is chosen returns
 * without touching any instance. Every other call maps a null instance to one function-local
 * default and forwards to it. Stop deletes any instance except that default.
 */
#include "online/QueryReport.h"

#include "online/OnlineConfig.h"
#include "online/PlatformSocket.h"
#include "online/PlatformText.h"
#include "online/QueryReportInstance.h"

#include <arpa/inet.h>

#include <memory>
#include <new>
#include <string.h> // explicit_bzero

namespace GAME {

namespace {

constexpr int kPortTries = 100;
constexpr std::size_t kWideArgumentBytes = 256;

QueryReportInstance& DefaultInstance()
{
    // A function-local static, made on first use and shared by every call given a null instance.
    static QueryReportInstance instance;
    return instance;
}

QueryReportInstance& Resolve(QueryReportInstance* instance)
{
    return instance != nullptr ? *instance : DefaultInstance();
}

// The first port from basePort on that binds, or any port for basePort 0.
int BindQuerySocket(SocketHandle& socket, std::uint32_t address, int basePort)
{
    // A zero or negative basePort lets the system choose through port 0.
    if (basePort <= 0)
        return socket.Bind(address, 0) ? QR_START_OK : QR_START_NO_PORT;
    // The loop also stops at 65535, so basePort 65500 tries only 36 ports.
    for (int port = basePort; port < basePort + kPortTries && port <= 0xFFFF; ++port) {
        if (socket.Bind(address, port))
            return QR_START_OK;
    }
    return QR_START_NO_PORT;
}

// The machine's addresses, gathered once by the first start.
struct LocalAddresses {
    std::uint32_t addresses[QueryReportInstance::kMaxLocalAddresses] = {};
    int count = 0;
};

const LocalAddresses& MachineAddresses()
{
    // The lambda runs once on the first call; later starts reuse the same list even if the
    // machine's addresses change.
    static const LocalAddresses local = [] {
        LocalAddresses gathered;
        gathered.count = GetLocalHostAddresses(gathered.addresses, QueryReportInstance::kMaxLocalAddresses);
        return gathered;
    }();
    return local;
}

} // namespace

QueryReportInstance* QueryReportDefaultInstance()
{
    return &DefaultInstance();
}

int QueryReportStart(QueryReportInstance** instanceOut, const char* bindAddress, int basePort, const char* gameName,
                     const char* secretKey, bool isPublic, bool natNegotiate, QueryReportServerKeyCallback serverKey,
                     QueryReportPlayerKeyCallback playerKey, QueryReportTeamKeyCallback teamKey,
                     QueryReportKeyListCallback keyList, QueryReportCountCallback count, QueryReportErrorCallback error,
                     void* userData)
{
    SocketHandle socket = SocketHandle::OpenUdp();
    if (!socket.IsValid())
        return QR_START_NO_SOCKET;
    // Exactly the address asked: a server bound to loopback stays off the network.
    std::uint32_t address = htonl(INADDR_ANY);
    // Null or empty means every interface; any other text must resolve, or the start fails with
    // NO_PORT.
    const bool anyAddress = bindAddress == nullptr || *bindAddress == '\0';
    if (!anyAddress && !ResolveIPv4(bindAddress, address))
        return QR_START_NO_PORT;
    const int bound = BindQuerySocket(socket, address, basePort);
    if (bound != QR_START_OK)
        return bound;

    // Binding happens before this point, so a socket or port failure leaves the current default
    // instance running.
    QueryReportInstance* instance = &DefaultInstance();
    if (instanceOut != nullptr) {
        // With nothrow, a failed allocation reports NO_SOCKET instead of throwing.
        instance = new (std::nothrow) QueryReportInstance;
        if (instance == nullptr)
            return QR_START_NO_SOCKET;
        *instanceOut = instance;
    } else {
        // Restarting the default instance stops it first, which sends a public instance's stopping
        // heartbeat.
        instance->Stop();
    }

    QueryReportInstance::Settings settings;
    settings.gameName = gameName;
    settings.secretKey = secretKey;
    settings.isPublic = isPublic;
    settings.natNegotiate = natNegotiate;
    // A server bound to one address is reachable there only, so that is the address it reports.
    const LocalAddresses& machine = MachineAddresses();
    // For a single bound address this points at the local variable; Start copies the addresses
    // into the instance before this function returns.
    settings.localAddresses = anyAddress ? machine.addresses : &address;
    settings.localAddressCount = anyAddress ? machine.count : 1;

    int result = QR_START_OK;
    if (isPublic) {
        const OnlineConfig& config = GetOnlineConfig();
        char host[64];
        std::uint32_t masterAddress = 0;
        // A host name that cannot be formed or resolved still starts the instance, but the result
        // becomes NO_MASTER.
        if (FormServiceHostName(config.masterHost, gameName, 0, host, sizeof host) && ResolveIPv4(host, masterAddress))
            settings.masterAddress = masterAddress;
        else
            result = QR_START_NO_MASTER;
        settings.masterPort = config.masterPort;
    }

    QueryReportCallbacks callbacks;
    callbacks.serverKey = serverKey;
    callbacks.playerKey = playerKey;
    callbacks.teamKey = teamKey;
    callbacks.keyList = keyList;
    callbacks.count = count;
    callbacks.error = error;
    callbacks.userData = userData;
    // The socket is moved in, so the instance owns it from here on.
    instance->Start(std::move(socket), settings, callbacks);
    return result;
}

int QueryReportStartW(QueryReportInstance** instanceOut, const char16_t* bindAddress, int basePort,
                      const char16_t* gameName, const char16_t* secretKey, bool isPublic, bool natNegotiate,
                      QueryReportServerKeyCallback serverKey, QueryReportPlayerKeyCallback playerKey,
                      QueryReportTeamKeyCallback teamKey, QueryReportKeyListCallback keyList,
                      QueryReportCountCallback count, QueryReportErrorCallback error, void* userData)
{
    char address[kWideArgumentBytes];
    char name[kWideArgumentBytes];
    char key[kWideArgumentBytes];
    // Null inputs become empty strings, and each name is cut to 255 bytes here before the instance
    // cuts it again to 63.
    Ucs2ToAscii(bindAddress, address, sizeof address);
    Ucs2ToAscii(gameName, name, sizeof name);
    Ucs2ToAscii(secretKey, key, sizeof key);
    // A null bind address stays null, so it still means every interface rather than an empty name.
    const int result = QueryReportStart(instanceOut, bindAddress != nullptr ? address : nullptr, basePort, name, key,
                                        isPublic, natNegotiate, serverKey, playerKey, teamKey, keyList, count, error,
                                        userData);
    // The narrow copy of the secret key is wiped once the instance holds its own copy.
    explicit_bzero(key, sizeof key);
    return result;
}

void QueryReportPoll(QueryReportInstance* instance)
{
    Resolve(instance).Poll();
}

void QueryReportAnnounceStateChange(QueryReportInstance* instance)
{
    Resolve(instance).AnnounceStateChange();
}

void QueryReportStop(QueryReportInstance* instance)
{
    Resolve(instance).Stop();
    // The default instance is only stopped, never deleted.
    if (instance != nullptr && instance != &DefaultInstance())
        delete instance;
}

void QueryReportSetNatNegotiationCallback(QueryReportInstance* instance, QueryReportNatNegotiationCallback callback)
{
    Resolve(instance).SetNatNegotiationCallback(callback);
}

void QueryReportSetPublicAddressCallback(QueryReportInstance* instance, QueryReportPublicAddressCallback callback)
{
    Resolve(instance).SetPublicAddressCallback(callback);
}

} // namespace GAME
