/*
 * Runs one process-wide availability check as a small state machine held in a function-local
 * singleton. Start resolves the configured host for the game name, opens a UDP socket and sends
 * one probe. Each Poll reads at most one datagram, classifies it with AvailabilityReplyResult, and
 * resends the probe once after kResendIntervalMs; after a second interval with no reply, the check
 * finishes as available. Finish closes the socket and stores the result, and a missing socket
 * turns a result that is still waiting into available.
 */
#include "online/AvailabilityCheck.h"

#include "online/OnlineConfig.h"
#include "online/PlatformSocket.h"
#include "online/PlatformText.h"
#include "online/PlatformTime.h"
#include "online/SocketHandle.h"

#include <cstdint>
#include <cstring>

namespace GAME {

namespace {

constexpr std::uint32_t kResendIntervalMs = 2000;
constexpr std::size_t kGameNameBytes = 64;
constexpr std::size_t kHostNameBytes = 64;
constexpr std::size_t kReplyBytes = 64;
constexpr std::size_t kProbeHeaderBytes = 5;

// The one check of the process: a socket while waiting, the probe to resend and the result.
class AvailabilityCheck {
public:
    void Start(const char* gameName);
    int Poll();
    int Result() const { return result_; }
    void Reset();

private:
    void SendProbe();
    void Finish(int result);

    SocketHandle socket_;
    sockaddr_in endpoint_{};
    unsigned char probe_[kProbeHeaderBytes + kGameNameBytes] = {};
    std::size_t probeLength_ = 0;
    std::uint32_t lastSend_ = 0;
    int resends_ = 0;
    int result_ = AVAILABILITY_WAITING;
};

void AvailabilityCheck::Start(const char* gameName)
{
    Reset();
    // At most 63 characters are copied into a zeroed 64-byte array, so the name always ends in a
    // NUL.
    char name[kGameNameBytes] = {};
    if (gameName != nullptr)
        std::strncpy(name, gameName, sizeof name - 1);

    const OnlineConfig& config = GetOnlineConfig();
    char host[kHostNameBytes];
    std::uint32_t address = 0;
    if (!FormServiceHostName(config.availabilityHost, name, 0, host, sizeof host) || !ResolveIPv4(host, address))
        return; // no socket: the next poll answers "available"
    socket_ = SocketHandle::OpenUdp();
    if (!socket_.IsValid())
        return;
    endpoint_ = MakeSocketAddress(address, config.availabilityPort);

    // 09, four zero bytes, the game name and its NUL.
    const std::size_t nameLength = std::strlen(name);
    probe_[0] = 0x09;
    // Bytes 1 to 4 are never written, so they keep their zero initial value. The longest probe is
    // 5 + 63 + 1 = 69 bytes, exactly the size of probe_.
    std::memcpy(probe_ + kProbeHeaderBytes, name, nameLength + 1);
    probeLength_ = kProbeHeaderBytes + nameLength + 1;
    SendProbe();
}

void AvailabilityCheck::SendProbe()
{
    // A lost send is a lost datagram: the resend and the time-out cover both.
    socket_.SendTo(probe_, probeLength_, endpoint_);
    lastSend_ = PlatformTimeMs();
}

void AvailabilityCheck::Finish(int result)
{
    socket_.Close();
    result_ = result;
}

int AvailabilityCheck::Poll()
{
    if (!socket_.IsValid()) {
        if (result_ == AVAILABILITY_WAITING)
            result_ = AVAILABILITY_AVAILABLE;
        return result_;
    }
    // A reply that fails the checks is ignored: the check stays waiting, and the resend timer
    // below still runs.
    if (SocketCanRead(socket_.Get())) {
        unsigned char reply[kReplyBytes];
        sockaddr_in from{};
        const int length = socket_.ReceiveFrom(reply, sizeof reply, from);
        if (length > 0) {
            const int result = AvailabilityReplyResult(reply, static_cast<std::size_t>(length), from, endpoint_);
            if (result != AVAILABILITY_WAITING) {
                Finish(result);
                return result_;
            }
        }
    }
    // Timing: the first interval triggers the one resend, and the next interval ends the check, so
    // an unanswered check settles about two intervals after Start.
    if (PlatformTimeElapsed(PlatformTimeMs(), lastSend_, kResendIntervalMs)) {
        if (resends_ == 0) {
            ++resends_;
            SendProbe();
        } else {
            Finish(AVAILABILITY_AVAILABLE);
        }
    }
    return result_;
}

void AvailabilityCheck::Reset()
{
    socket_.Close();
    probeLength_ = 0;
    resends_ = 0;
    result_ = AVAILABILITY_WAITING;
}

AvailabilityCheck& Check()
{
    // Constructed on first use; every public function below goes through this one instance.
    static AvailabilityCheck check;
    return check;
}

} // namespace

int AvailabilityReplyResult(const unsigned char* data, std::size_t length, const sockaddr_in& from,
                            const sockaddr_in& endpoint)
{
    // At least 7 bytes are required because the status is read from byte 6. A datagram from any
    // address or port other than the endpoint's is not a reply.
    if (data == nullptr || length < 7 || !SameEndpoint(from, endpoint))
        return AVAILABILITY_WAITING;
    if (data[0] != 0xFE || data[1] != 0xFD || data[2] != 0x09)
        return AVAILABILITY_WAITING;
    // The status is a big-endian word; only its lowest byte means anything.
    const unsigned char status = data[6];
    // Refusal takes precedence: status 0x03 gives refused, 0x02 gives maintenance, and 0x00 gives
    // available.
    if ((status & 0x01) != 0)
        return AVAILABILITY_REFUSED;
    return (status & 0x02) != 0 ? AVAILABILITY_MAINTENANCE : AVAILABILITY_AVAILABLE;
}

void AvailabilityCheckStartW(const char16_t* gameName)
{
    char name[kGameNameBytes];
    // The converted name also fits 64 bytes, so it gets the same 63-character cut that Start
    // applies.
    Ucs2ToAscii(gameName, name, sizeof name);
    AvailabilityCheckStart(name);
}

void AvailabilityCheckStart(const char* gameName)
{
    Check().Start(gameName);
}

int AvailabilityCheckPoll()
{
    return Check().Poll();
}

int AvailabilityCheckResult()
{
    return Check().Result();
}

void AvailabilityCheckReset()
{
    Check().Reset();
}

} // namespace GAME
