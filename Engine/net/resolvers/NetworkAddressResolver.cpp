/*
 * Defines the root resolver's constructor and destructor here, where DiffieHellmanSession is
 * complete, as session_'s unique_ptr requires.
 */
#include "net/resolvers/NetworkAddressResolver.h"

#include "net/link/DiffieHellmanSession.h"

namespace GAME {

NetworkAddressResolver::NetworkAddressResolver() = default;

NetworkAddressResolver::~NetworkAddressResolver() = default;

void NetworkAddressResolver::Reset()
{
    done_ = false;
    active_ = false;
}

} // namespace GAME
