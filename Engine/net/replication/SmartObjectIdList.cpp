/*
 * Owns a vector of ids made through the overridable CreateId, so a subclass chooses the id type
 * and every id is bound to the list's parent packet. Write emits the count and then each id; Read
 * appends the ids it reads to those already held.
 */
#include "net/replication/SmartObjectIdList.h"

#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "net/replication/SmartObjectId.h"

namespace GAME {

SmartObjectIdList::~SmartObjectIdList() = default;

std::unique_ptr<SmartObjectId> SmartObjectIdList::CreateId()
{
    return std::make_unique<SmartObjectId>(parent_);
}

// The id is made through CreateId, so it is registered with the packet and has the subclass's
// type.
void SmartObjectIdList::AddId(unsigned int id)
{
    std::unique_ptr<SmartObjectId> made = CreateId();
    *made = id;
    ids_.push_back(std::move(made));
}

void SmartObjectIdList::AddId(std::unique_ptr<SmartObjectId> id)
{
    if (id != nullptr)
        ids_.push_back(std::move(id));
}

void SmartObjectIdList::AddIdList(const std::vector<unsigned int>& ids)
{
    for (const unsigned int id : ids)
        AddId(id);
}

std::vector<unsigned int> SmartObjectIdList::GetIdList() const
{
    std::vector<unsigned int> ids;
    ids.reserve(ids_.size());
    for (const auto& id : ids_)
        ids.push_back(id->GetId());
    return ids;
}

SmartObjectId* SmartObjectIdList::operator[](unsigned int index) const
{
    return index < ids_.size() ? ids_[index].get() : nullptr;
}

void SmartObjectIdList::Write(NetPacketOutBuffer& out) const
{
    out.AddU32(static_cast<std::uint32_t>(ids_.size()));
    for (const auto& id : ids_)
        id->Write(out);
}

bool SmartObjectIdList::Read(NetPacketInBuffer& in)
{
    std::uint32_t count = 0;
    // With kMinimumIdSize 5 and 20 bytes left, any count above 4 is refused before a single id is
    // made.
    if (!in.RemoveCount(count, kMinimumIdSize))
        return false;
    ids_.reserve(ids_.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<SmartObjectId> id = CreateId();
        const bool read = id->Read(in);
        // The id is kept even when its read fails, so any entity it made stays with the list and
        // is discarded along with it.
        ids_.push_back(std::move(id));
        if (!read)
            return false;
    }
    return true;
}

} // namespace GAME
