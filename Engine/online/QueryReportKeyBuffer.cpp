/*
 * Records, in call order, the key ids a host's key-list callback adds; a duplicate id is stored
 * again.
 */
#include "online/QueryReportKeyBuffer.h"

namespace GAME {

bool QueryReportKeyBuffer::Add(int keyId)
{
    if (count_ >= kCapacity || keyId < 1 || keyId >= kQueryReportKeyCount)
        return false;
    keys_[count_++] = static_cast<unsigned char>(keyId);
    return true;
}

int QueryReportAddKeyId(QueryReportKeyBuffer* keyBuffer, int keyId)
{
    // A null buffer gives 0 without touching anything.
    return keyBuffer != nullptr && keyBuffer->Add(keyId) ? 1 : 0;
}

} // namespace GAME
