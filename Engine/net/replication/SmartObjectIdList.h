#pragma once

#include "core/EngineApi.h"
#include "net/replication/SmartObjectId.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class NetPacketInBuffer;
class NetPacketOutBuffer;
class ObjectInteractionPacket;

// A packet field holding any number of object ids, each registered with the packet (so each can
// carry its entity). On the wire: a u32 count, then the ids. Main thread only.
class GAME_API SmartObjectIdList {
public:
    // Bytes an id takes on the wire at least (the id and its flag).
    static constexpr std::size_t kMinimumIdSize = 5;

    explicit SmartObjectIdList(ObjectInteractionPacket* parent) : parent_(parent) {}
    virtual ~SmartObjectIdList();
    SmartObjectIdList(const SmartObjectIdList&) = delete;
    SmartObjectIdList& operator=(const SmartObjectIdList&) = delete;

    // A new element registered with the parent packet.
    virtual std::unique_ptr<SmartObjectId> CreateId();

    void AddId(unsigned int id);
    void AddId(std::unique_ptr<SmartObjectId> id);
    // Appends one id per value (the list is not cleared first).
    void AddIdList(const std::vector<unsigned int>& ids);
    SmartObjectIdList& operator=(const std::vector<unsigned int>& ids)
    {
        AddIdList(ids);
        return *this;
    }
    std::vector<unsigned int> GetIdList() const;
    unsigned int Size() const { return static_cast<unsigned int>(ids_.size()); }
    // Null for an index out of range.
    SmartObjectId* operator[](unsigned int index) const;
    ObjectInteractionPacket* GetParent() const { return parent_; }

    void Write(NetPacketOutBuffer& out) const;
    // Appends the ids read; the count is checked against the bytes left before anything is made.
    bool Read(NetPacketInBuffer& in);

private:
    ObjectInteractionPacket* parent_; // not owned
    std::vector<std::unique_ptr<SmartObjectId>> ids_;
};

} // namespace GAME
