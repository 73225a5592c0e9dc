#include "entities/Entity.h"

#include "core/Engine.h"
#include "core/Log.h"
#include "core/UniqueIdMap.h"
#include "data/BinaryReader.h"
#include "data/BinaryWriter.h"

#include <algorithm>

namespace GAME {

GAME_DEFINE_CLASS(Entity, Object)

Entity::~Entity()
{
    UnregisterUniqueID();
    if (GetRegion() != nullptr)
        LogMessage(LOG_WARNING, "Entity (%s) is being deleted before it is removed from the world!", GetObjectName());
}

void Entity::Update(int)
{
    if (initialUpdatePending_)
        InitialUpdate();
    if (gEngine != nullptr)
        lastFrameUpdated_ = gEngine->GetFrameCount();
}

void Entity::SaveState(BinaryWriter& writer) const
{
    writer.WriteBool(uniqueId_ != nullptr);
    if (uniqueId_ != nullptr)
        uniqueId_->Write(writer);
    writer.WriteBool(visible_);
}

void Entity::RestoreState(BinaryReader& reader)
{
    if (reader.ReadUInt32() != 0) {
        UniqueId id;
        id.Read(reader);
        if (!reader.HasFailed()) {
            if (uniqueId_ == nullptr)
                uniqueId_ = std::make_unique<UniqueId>();
            *uniqueId_ = id;
        }
    }
    const std::uint32_t visible = reader.ReadUInt32();
    if (!reader.HasFailed())
        visible_ = visible != 0;
}

void Entity::SetRegionBoundingBox(const ABBox& box, bool alternate)
{
    if (alternate) {
        alternateBox_ = box;
        hasAlternateBox_ = true;
    } else {
        regionBox_ = box;
    }
}

void Entity::EnsureUniqueID(bool registerInMap)
{
    if (uniqueId_ == nullptr)
        uniqueId_ = std::make_unique<UniqueId>(UniqueId::Generate());
    if (registerInMap)
        UniqueIdMap::Get()->AddEntity(*uniqueId_, this);
}

void Entity::UnregisterUniqueID()
{
    if (uniqueId_ != nullptr && UniqueIdMap::HasInstantiated())
        UniqueIdMap::Get()->RemoveEntity(*uniqueId_, this);
}

const UniqueId& Entity::GetUniqueID()
{
    EnsureUniqueID(true);
    return *uniqueId_;
}

void Entity::SetUniqueID(const UniqueId& id)
{
    if (uniqueId_ != nullptr && *uniqueId_ != id)
        UniqueIdMap::Get()->RemoveEntity(*uniqueId_, this);
    uniqueId_ = std::make_unique<UniqueId>(id);
    UniqueIdMap::Get()->AddEntity(id, this);
}

void Entity::SetInRenderPreLoadFrustum()
{
    if (gEngine != nullptr)
        renderPreLoadFrame_ = gEngine->GetFrameCount();
}

bool Entity::InRenderPreLoadFrustum() const
{
    return gEngine != nullptr && renderPreLoadFrame_ == gEngine->GetFrameCount();
}

Entity* Entity::GetAttachedEntity(int index) const
{
    if (index < 0 || index >= GetNumAttachedEntities())
        return nullptr;
    return attached_[index];
}

void Entity::Attach(Entity* entity)
{
    if (entity != nullptr && std::find(attached_.begin(), attached_.end(), entity) == attached_.end())
        attached_.push_back(entity);
}

void Entity::Detach(Entity* entity)
{
    const auto found = std::find(attached_.begin(), attached_.end(), entity);
    if (found != attached_.end())
        *found = nullptr;
}

} // namespace GAME
