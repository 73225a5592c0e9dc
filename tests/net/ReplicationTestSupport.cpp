/*
 * Defines ReplicaActor's class information, under Actor, so PeerWorld can create it by name.
 */
#include "ReplicationTestSupport.h"

namespace GAME::TestSupport {

GAME_DEFINE_CLASS(ReplicaActor, Actor)

} // namespace GAME::TestSupport
