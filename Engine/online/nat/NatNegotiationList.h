#pragma once

#include "core/EngineApi.h"
#include "online/DynArray.h"
#include "online/OnlineConfig.h"
#include "online/nat/NatNegotiation.h"

#include <memory>
#include <string>

namespace GAME {

// The negotiations of the process and the negotiation servers' addresses, which are looked up
// at the first start and again only when their settings change. Negotiations are held by pointer,
// so that a callback may start another while the list is being polled; one that ends is deleted
// at its next poll, and anything freed during a poll is deleted once the poll is over. Each
// negotiation reads only its own socket (and its game socket until success hands that over),
// so two negotiations with one cookie never see each other's datagrams. Main thread.
class GAME_API NatNegotiationList {
public:
    enum StartResult : int {
        kStarted = 0,
        kNoMemory = 1,
        kUnavailable = 2,   // the availability check did not answer "available", or no socket
        kNoServerAddress = 3,
    };

    NatNegotiationList() = default;
    ~NatNegotiationList();
    NatNegotiationList(const NatNegotiationList&) = delete;
    NatNegotiationList& operator=(const NatNegotiationList&) = delete;

    int Start(int gameSocket, int cookie, int clientIndex, NatNegotiationProgressCallback progress,
              NatNegotiationCompletionCallback completion, void* userData);
    // One step of every negotiation, from the last to the first.
    void Poll();
    // Ends every negotiation without a callback and closes every socket not handed over.
    void FreeAll();
    // Negotiations that have not ended.
    int RunningCount() const;
    // Every negotiation held, ended ones included, in start order (for tests and tools).
    int Count() const;
    NatNegotiation* At(int index) const;

    static NatNegotiationList& Process();

private:
    bool ResolveServers();
    void Remove(int index);
    void DeleteAll();

    // NatNegotiation* elements; the array exists only while it holds one.
    std::unique_ptr<DynArray> negotiations_;
    bool polling_ = false;
    bool freeAfterPoll_ = false;
    bool serversKnown_ = false;
    std::string serverHosts_[2];
    int serverPort_ = 0;
    std::string serverGameName_;
    NatNegotiationServers servers_;
};

// The entry points. Start results are those of NatNegotiationList::StartResult; a cookie is any
// 32-bit value both sides agreed on; the client index says which side this is (passed on to the
// servers).
GAME_API int NatNegotiationStart(int cookie, int clientIndex, NatNegotiationProgressCallback progress,
                                 NatNegotiationCompletionCallback completion, void* userData);
// The same over the caller's game socket, which the negotiation also reads until success hands
// it back; success then comes as soon as the peer says it heard us.
GAME_API int NatNegotiationStartOnSocket(int gameSocket, int cookie, int clientIndex,
                                         NatNegotiationProgressCallback progress,
                                         NatNegotiationCompletionCallback completion, void* userData);
GAME_API void NatNegotiationPoll();
GAME_API void NatNegotiationFreeAll();

} // namespace GAME
