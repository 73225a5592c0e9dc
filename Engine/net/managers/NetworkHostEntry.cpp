/*
 * Builds a host's entry; `connection` is the link it uses, and a non-null `owned` is kept so that
 * deleting the entry deletes that connection.
 */
#include "net/managers/NetworkHostEntry.h"

#include "net/link/NetworkConnection.h"

namespace GAME {

NetworkHostEntry::NetworkHostEntry(int hostId, NetworkConnection& connection, std::unique_ptr<NetworkConnection> owned,
                                   int tag)
    : hostId_(hostId), connection_(connection), owned_(std::move(owned)), tag_(tag)
{
}

NetworkHostEntry::~NetworkHostEntry() = default;

} // namespace GAME
