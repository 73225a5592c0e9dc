#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldCoords.h"

namespace GAME {

class Entity;
class NetPacketInBuffer;
class NetPacketOutBuffer;
class ObjectInteractionPacket;
class ReplicationWorld;

// An object id inside a packet that can carry the whole entity to a host that lacks it: when the
// id is marked for replication and names an actor, the actor's record name, frame, velocity and
// replication data follow the id on the wire. The receiver makes the entity while it reads the
// packet and puts it in its world once the packet has been handled (FinishReplication); an id
// whose packet is dropped before that discards the entity it made. Every id registers itself
// with its packet. Main thread only.
class GAME_API SmartObjectId {
public:
    explicit SmartObjectId(ObjectInteractionPacket* packet);
    virtual ~SmartObjectId();
    SmartObjectId(const SmartObjectId&) = delete;
    SmartObjectId& operator=(const SmartObjectId&) = delete;

    // Whether 0 means "no object" (never checked or carried).
    virtual bool IsNullAllowed() const { return false; }

    SmartObjectId& operator=(const unsigned int& id)
    {
        id_ = id;
        return *this;
    }
    unsigned int GetId() const { return id_; }
    void MarkForReplication(bool replicate) { replicate_ = replicate; }
    bool ShouldReplicate() const { return replicate_; }
    void SetReplicationResult(bool result) { result_ = result; }
    bool GetReplicationResult() const { return result_; }
    // The entity made while reading, until FinishReplication places or drops it.
    Entity* GetPendingEntity() const { return pending_; }

    // The id, then the entity block when the id is marked and names an actor.
    void Write(NetPacketOutBuffer& out) const;
    // False, with the buffer failed, when the data is cut short, the id carries an entity its
    // sender may not send, or the carried record makes no actor: the whole packet must go.
    bool Read(NetPacketInBuffer& in);
    // After the packet has been handled: registers the pending entity under the id and puts it in
    // the world, or drops it (a duplicate id, a refusal of the world). Nothing the second time.
    void FinishReplication();

private:
    ReplicationWorld& World() const;
    void DiscardPending();

    ObjectInteractionPacket* parent_; // not owned
    WorldCoords coords_;
    bool hasVelocity_ = false;
    Vec3 velocity_;
    Entity* pending_ = nullptr; // owned until FinishReplication
    unsigned int id_ = 0;
    bool replicate_ = false;
    bool result_ = true;
};

} // namespace GAME
