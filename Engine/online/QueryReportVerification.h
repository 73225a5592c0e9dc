#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

#include <cstdint>
#include <optional>

namespace GAME {

// The values a reporting server hands to clients that ask to verify before they query: 40
// entries of the client's address and port, an unguessable value and when it was given. A query
// must carry the value given to its sender; the entry is used up then, or expires after 4000 ms.
// Main thread.
class GAME_API QueryReportVerification {
public:
    static constexpr int kEntries = 40;
    static constexpr std::uint32_t kLifetimeMs = 4000;

    // A new value for the client, or nothing when every entry is taken.
    std::optional<std::uint32_t> Issue(const sockaddr_in& client, std::uint32_t now);
    // Whether the client holds this value; its entry is freed when it does.
    bool Redeem(const sockaddr_in& client, std::uint32_t value);
    // Frees the entries given more than 4000 ms before now.
    void Expire(std::uint32_t now);
    void Clear();
    int InUse() const;

private:
    struct Entry {
        std::uint32_t address = 0; // 0: free
        std::uint16_t port = 0;
        std::uint32_t value = 0;
        std::uint32_t given = 0;
    };
    Entry entries_[kEntries];
};

} // namespace GAME
