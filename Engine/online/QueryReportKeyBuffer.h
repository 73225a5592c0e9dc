#pragma once

#include "core/EngineApi.h"
#include "online/QueryReportKeyNames.h"

namespace GAME {

// The key ids of one key type that a host's key-list callback names, in its order.
class GAME_API QueryReportKeyBuffer {
public:
    static constexpr int kCapacity = kQueryReportKeyCount;

    // False (and nothing added) when the buffer is full or the id is outside 1 to 253.
    bool Add(int keyId);
    int Count() const { return count_; }
    int At(int index) const { return index >= 0 && index < count_ ? keys_[index] : 0; }
    void Clear() { count_ = 0; }

private:
    unsigned char keys_[kCapacity] = {};
    int count_ = 0;
};

// The host's key-list callback adds its ids with this: 1 when added, else 0.
GAME_API int QueryReportAddKeyId(QueryReportKeyBuffer* keyBuffer, int keyId);

} // namespace GAME
