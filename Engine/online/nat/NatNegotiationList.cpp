/*
 * Keeps the process's one list of NAT negotiations and the plain entry points that lead to it.
 * Start checks availability, resolves and caches the two server addresses, opens and binds a
 * socket, then appends a heap negotiation before beginning it. Poll steps each negotiation and
 * deletes the ones that ended, and FreeAll abandons them all. The polling_ and freeAfterPoll_
 * flags let callbacks, which run inside a negotiation's Poll, start or free negotiations without
 * the array or a negotiation being deleted under the running loop.
 */
#include "online/nat/NatNegotiationList.h"

#include "online/AvailabilityCheck.h"
#include "online/PlatformSocket.h"

#include <arpa/inet.h>

#include <new>

namespace GAME {

namespace {

constexpr int kArrayStep = 4;
constexpr int kMaxLocalAddresses = 16;
constexpr std::size_t kHostNameBytes = 64;

// The element destructor given to the array: each element is a slot holding a NatNegotiation*, so
// the slot is read and the negotiation it points to is deleted.
void DeleteNegotiation(void* element)
{
    delete *static_cast<NatNegotiation**>(element);
}

NatNegotiation* NegotiationAt(const DynArray& array, int index)
{
    return *static_cast<NatNegotiation* const*>(array.Nth(index));
}

// What a register packet states as this machine's address: its first private address, else
// its last address that is not a loopback one.
std::uint32_t LocalAddressToState()
{
    std::uint32_t addresses[kMaxLocalAddresses];
    const int count = GetLocalHostAddresses(addresses, kMaxLocalAddresses);
    // With addresses {public A, private B, private C} the loop returns B; with none private it
    // returns the last entry listed; a count of zero or less gives 0.
    for (int i = 0; i < count; ++i) {
        if (IsPrivateIPv4(addresses[i]))
            return addresses[i];
    }
    return count > 0 ? addresses[count - 1] : 0;
}

} // namespace

NatNegotiationList::~NatNegotiationList()
{
    DeleteAll();
}

NatNegotiationList& NatNegotiationList::Process()
{
    // Built on first use; its destructor deletes whatever negotiations remain at process exit.
    static NatNegotiationList list;
    return list;
}

bool NatNegotiationList::ResolveServers()
{
    const OnlineConfig& config = GetOnlineConfig();
    const std::string gameName = AvailabilityCheckGameName();
    // The same host patterns, port and game name as the last full lookup keep the addresses
    // already resolved, with no new lookup.
    if (serversKnown_ && serverHosts_[0] == config.natServer1Host && serverHosts_[1] == config.natServer2Host &&
        serverPort_ == config.natServerPort && serverGameName_ == gameName)
        return true;
    // Cleared first, so that a failure on the second server after the first endpoint was
    // overwritten forces a full lookup next time rather than using a half-updated pair.
    serversKnown_ = false;
    sockaddr_in* endpoints[2] = {&servers_.first, &servers_.second};
    const std::string* patterns[2] = {&config.natServer1Host, &config.natServer2Host};
    for (int i = 0; i < 2; ++i) {
        char host[kHostNameBytes];
        std::uint32_t address = 0;
        if (!FormServiceHostName(*patterns[i], gameName.c_str(), 0, host, sizeof host) || !ResolveIPv4(host, address))
            return false;
        *endpoints[i] = MakeSocketAddress(address, config.natServerPort);
    }
    // The settings are stored only once both lookups succeed, so they match servers_ whenever
    // serversKnown_ is set.
    serverHosts_[0] = config.natServer1Host;
    serverHosts_[1] = config.natServer2Host;
    serverPort_ = config.natServerPort;
    serverGameName_ = gameName;
    serversKnown_ = true;
    return true;
}

int NatNegotiationList::Start(int gameSocket, int cookie, int clientIndex, NatNegotiationProgressCallback progress,
                              NatNegotiationCompletionCallback completion, void* userData)
{
    if (AvailabilityCheckResult() != AVAILABILITY_AVAILABLE)
        return kUnavailable;
    if (!ResolveServers())
        return kNoServerAddress;
    SocketHandle own = SocketHandle::OpenUdp();
    // Port 0 lets the system pick the port; a socket that fails to open or bind is reported as
    // kUnavailable.
    if (!own.Bind(htonl(INADDR_ANY), 0))
        return kUnavailable;
    if (negotiations_ == nullptr) {
        negotiations_ = DynArray::Create(sizeof(NatNegotiation*), kArrayStep, &DeleteNegotiation);
        if (negotiations_ == nullptr)
            return kNoMemory;
    }
    NatNegotiation::Setup setup;
    setup.gameSocket = gameSocket;
    setup.cookie = static_cast<std::uint32_t>(cookie);
    setup.clientIndex = clientIndex;
    setup.progress = progress;
    setup.completion = completion;
    setup.userData = userData;
    // Each negotiation gets a copy of the resolved endpoints, so a later lookup leaves running
    // ones unchanged.
    setup.servers = servers_;
    setup.localAddress = LocalAddressToState();
    setup.gameName = AvailabilityCheckGameName();
    NatNegotiation* negotiation = new (std::nothrow) NatNegotiation(std::move(own), setup);
    // On failure the array does not hold the negotiation, so it is deleted here, and an array left
    // empty is dropped to keep the rule that none exists while empty.
    if (negotiation == nullptr || !negotiations_->Append(&negotiation)) {
        delete negotiation;
        if (negotiations_->Count() == 0)
            negotiations_.reset();
        return kNoMemory;
    }
    negotiation->Begin();
    return kStarted;
}

void NatNegotiationList::Remove(int index)
{
    negotiations_->DeleteAt(index);
    // During a poll the loop still indexes the array, so Poll drops it at its end instead.
    if (negotiations_->Count() == 0 && !polling_)
        negotiations_.reset();
}

void NatNegotiationList::Poll()
{
    // A callback that polls again would step the negotiations under the running step.
    if (polling_ || negotiations_ == nullptr)
        return;
    polling_ = true;
    // From the last to the first: a negotiation a callback starts lands at the end, unpolled.
    for (int index = negotiations_->Count() - 1; index >= 0 && !freeAfterPoll_; --index) {
        NatNegotiation* negotiation = NegotiationAt(*negotiations_, index);
        // A negotiation that ended on an earlier poll is deleted now; deleting at `index` shifts
        // only later slots, which were already visited.
        if (negotiation->GetState() == NAT_STATE_DONE) {
            Remove(index);
            continue;
        }
        negotiation->Poll();
    }
    polling_ = false;
    if (freeAfterPoll_) {
        // Those freed during the poll; any that a callback started afterwards stay.
        freeAfterPoll_ = false;
        // DeleteAt is used rather than Remove, because Remove would drop an emptied array while
        // this loop still indexes it.
        for (int index = negotiations_->Count() - 1; index >= 0; --index) {
            if (NegotiationAt(*negotiations_, index)->GetState() == NAT_STATE_DONE)
                negotiations_->DeleteAt(index);
        }
    }
    if (negotiations_->Count() == 0)
        negotiations_.reset();
}

void NatNegotiationList::FreeAll()
{
    if (negotiations_ == nullptr)
        return;
    if (!polling_) {
        DeleteAll();
        return;
    }
    // The running step still holds one of them: each ends now, and goes when the poll is over.
    for (int index = 0; index < negotiations_->Count(); ++index)
        NegotiationAt(*negotiations_, index)->Abandon();
    freeAfterPoll_ = true;
}

void NatNegotiationList::DeleteAll()
{
    // Deleting a negotiation closes the socket it still holds.
    negotiations_.reset();
}

int NatNegotiationList::RunningCount() const
{
    int running = 0;
    for (int index = 0; negotiations_ != nullptr && index < negotiations_->Count(); ++index) {
        if (NegotiationAt(*negotiations_, index)->GetState() != NAT_STATE_DONE)
            ++running;
    }
    return running;
}

int NatNegotiationList::Count() const
{
    return negotiations_ != nullptr ? negotiations_->Count() : 0;
}

NatNegotiation* NatNegotiationList::At(int index) const
{
    // Out-of-range indices give null, and so does any index while no array exists, since Count is
    // then 0.
    return index >= 0 && index < Count() ? NegotiationAt(*negotiations_, index) : nullptr;
}

int NatNegotiationStart(int cookie, int clientIndex, NatNegotiationProgressCallback progress,
                        NatNegotiationCompletionCallback completion, void* userData)
{
    return NatNegotiationStartOnSocket(-1, cookie, clientIndex, progress, completion, userData);
}

int NatNegotiationStartOnSocket(int gameSocket, int cookie, int clientIndex, NatNegotiationProgressCallback progress,
                                NatNegotiationCompletionCallback completion, void* userData)
{
    return NatNegotiationList::Process().Start(gameSocket, cookie, clientIndex, progress, completion, userData);
}

void NatNegotiationPoll()
{
    NatNegotiationList::Process().Poll();
}

void NatNegotiationFreeAll()
{
    NatNegotiationList::Process().FreeAll();
}

} // namespace GAME
