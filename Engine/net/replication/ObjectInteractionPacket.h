#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"
#include "net/replication/ReplicationSource.h"

#include <vector>

namespace GAME {

class ReplicationWorld;
class SmartObjectId;

// A game packet whose fields name objects by SmartObjectId. Before the server sends it to a host
// it decides, per id, whether the id must carry its entity (CheckObjects); the receiver places
// the carried entities once the packet has been handled (FinishObjectProcessing). Ids register
// themselves; the packet does not own them. Main thread only.
class GAME_API ObjectInteractionPacket : public NetPacket {
public:
    explicit ObjectInteractionPacket(PACKET_TYPE type) : NetPacket(type) {}

    void RegisterId(SmartObjectId* id);
    const std::vector<SmartObjectId*>& GetRegisteredIds() const { return ids_; }

    // True with no ids. Otherwise whether the host holds at least one of the named entities:
    // the ids of entities it lacks are then marked to carry them, and those entities go on the
    // host's list; a packet that names nothing the host holds is not for it.
    bool CheckObjects(int host) override;
    void FinishObjectProcessing() override;

    // Who the packet is read from; set before it is read (the default carries nothing).
    void SetReplicationSource(const ReplicationSource& source) { source_ = source; }
    const ReplicationSource& GetReplicationSource() const { return source_; }
    // Where its ids are looked up and carried entities made (null: the engine's).
    void SetReplicationWorld(ReplicationWorld* world) { source_.world = world; }
    ReplicationWorld& GetReplicationWorld() const;

    // An id carried an entity its sender may not send: the packet was refused.
    void NoteRefusedEntity() { refused_ = true; }
    bool WasEntityRefused() const { return refused_; }

private:
    std::vector<SmartObjectId*> ids_; // not owned
    ReplicationSource source_;
    bool refused_ = false;
};

} // namespace GAME
