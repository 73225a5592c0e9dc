/*
 * Handles the two NAT negotiation callbacks. Progress only logs the state's name. Completion first
 * ends the attempt in its manager. It then either reports the failure code, or hands the
 * negotiated socket, the peer's address and the attempt's cookie to ConnectToInternetHost.
 */
#include "net/online/NatNegotiationCallbacks.h"

#include "core/system/Log.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/managers/ConnectionManager.h"

#include <arpa/inet.h>

namespace GAME {

const char* NatProgressStateName(int state)
{
    static constexpr const char* kNames[] = {"ns_initsent", "ns_initack", "ns_connectping", "ns_finished",
                                             "ns_canceled"};
    // Five names cover states 0 to 4; -1 or 5 gives "Unknown State".
    return state >= 0 && state < 5 ? kNames[state] : "Unknown State";
}

void NatProgressCallback(int state, void*)
{
    LogMessage(LOG_INFO, "Got NAT Negotiation Progress callback");
    LogMessage(LOG_INFO, "state: %s", NatProgressStateName(state));
}

void NatCompletionCallback(int result, int socket, const sockaddr_in* peer, void* userData)
{
    auto* attempt = static_cast<NatAttempt*>(userData);
    // The manager and cookie are copied out before EndNatAttempt, because the attempt goes back to
    // its manager there and must not be read after.
    ConnectionManager& manager = *attempt->manager;
    const int cookie = attempt->cookie;
    manager.EndNatAttempt(attempt);
    LogMessage(LOG_INFO, "Got NAT Negotiation Complete callback");
    if (result != 0 || peer == nullptr) {
        LogMessage(LOG_ERROR, "Online NAT negotiation failed with error (%d)", result);
        manager.NatNegotiationFailed(result);
        return;
    }
    LogMessage(LOG_INFO, "Online NAT negotiation completed with:");
    LogMessage(LOG_INFO, "    Remote Address: %s:%d", NetworkAddressText(*peer).c_str(),
               static_cast<int>(ntohs(peer->sin_port)));
    LogMessage(LOG_INFO, "    Client Tag: %d", cookie);
    manager.ConnectToInternetHost(socket, *peer, cookie);
}

} // namespace GAME
