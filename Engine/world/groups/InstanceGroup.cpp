/*
 * Keeps a group of entities as two parallel lists, the member ids and their last recorded places,
 * plus child group ids and a centre worked out from the live entities. Each change to the member
 * lists runs under a scoped guard on the manager's group-list lock. CalcCenter copies the ids
 * under that lock and looks the entities up outside it. Render recomputes the centre before
 * drawing, and Save and Load share the member record that bounds counts on reading.
 */
#include "world/groups/InstanceGroup.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "entities/Entity.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/drawing/PrimitiveShapes.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <utility>

namespace GAME {

namespace {

// Bytes of one saved member, as Save writes it: a 16-byte entity id, a 16-byte region id and three
// floats. Load uses this to bound the member count.
constexpr std::size_t kMemberBytes = 16 + 16 + 12;
constexpr std::size_t kIdBytes = 16;
constexpr float kCenterRadius = 0.5f;
constexpr unsigned int kCenterSegments = 24;

// Returned by reference for out-of-range indexes, so they must outlive every caller.
const UniqueId kNullId;
const InstanceGroup::EntityData kNoData{};

// Member lists change under the manager's group-list lock: the editor's loading threads report
// the moves of the entities they place while the main thread edits.
class GroupListLock {
public:
    // Locks for the guard's lifetime. Copying is deleted so the unlock runs exactly once.
    GroupListLock() : manager_(*InstanceGroupManager::Get()) { manager_.LockGroupList(); }
    ~GroupListLock() { manager_.UnlockGroupList(); }
    GroupListLock(const GroupListLock&) = delete;
    GroupListLock& operator=(const GroupListLock&) = delete;

private:
    InstanceGroupManager& manager_;
};

// An entity without a region gives an empty record: a default region id and a default position.
InstanceGroup::EntityData PlaceOf(const Entity& entity)
{
    InstanceGroup::EntityData data;
    if (const Region* region = entity.GetRegion()) {
        data.regionId = region->GetId();
        data.position = entity.GetCoords().GetOrigin().GetRegionPosition();
    }
    return data;
}

} // namespace

InstanceGroup::InstanceGroup(const std::string& type) : id_(UniqueId::Generate()), type_(type) {}

void InstanceGroup::SetType(const char* type)
{
    GroupListLock lock;
    type_ = type != nullptr ? type : "";
    // Members are dropped because the set of accepted classes goes with the type.
    members_.clear();
    memberData_.clear();
}

bool InstanceGroup::FilterEntity(Entity* entity) const
{
    return InstanceGroupManager::Get()->FilterEntity(type_, entity);
}

void InstanceGroup::AddEntity(Entity* entity)
{
    if (entity != nullptr && FilterEntity(entity)) {
        const UniqueId& id = entity->GetUniqueID();
        GroupListLock lock;
        // Duplicates are skipped here; only Load can bring in repeated ids.
        if (!ListContains(id)) {
            members_.push_back(id);
            memberData_.push_back(PlaceOf(*entity));
        }
    }
    CalcCenter();
}

void InstanceGroup::RemoveEntity(Entity* entity)
{
    if (entity != nullptr && entity->HasUniqueID())
        RemoveID(entity->GetUniqueID());
}

void InstanceGroup::RemoveEntity(int index)
{
    GroupListLock lock;
    if (index >= 0 && index < GetNumID())
        RemoveMember(static_cast<std::size_t>(index));
}

void InstanceGroup::RemoveMember(std::size_t index)
{
    // Callers hold the group-list lock. Both lists lose the same index, so they stay parallel.
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
    memberData_.erase(memberData_.begin() + static_cast<std::ptrdiff_t>(index));
}

void InstanceGroup::RemoveID(const UniqueId& id)
{
    {
        GroupListLock lock;
        // Walks backwards so an erase never skips the next entry: with [A,B,A] and id A, index 2
        // goes, then index 0, leaving [B].
        for (std::size_t i = members_.size(); i-- > 0;) {
            if (members_[i] == id)
                RemoveMember(i);
        }
    }
    // Runs after the lock's scope ends, since CalcCenter takes the lock itself for its copy of the
    // ids.
    CalcCenter();
}

bool InstanceGroup::ListContains(const UniqueId& id) const
{
    return std::find(members_.begin(), members_.end(), id) != members_.end();
}

const UniqueId& InstanceGroup::GetID(int index) const
{
    return index >= 0 && index < GetNumID() ? members_[static_cast<std::size_t>(index)] : kNullId;
}

void InstanceGroup::FillIdList(std::vector<UniqueId>& ids) const
{
    ids.insert(ids.end(), members_.begin(), members_.end());
}

const InstanceGroup::EntityData& InstanceGroup::GetEntityData(int index) const
{
    return index >= 0 && index < GetNumID() ? memberData_[static_cast<std::size_t>(index)] : kNoData;
}

const InstanceGroup::EntityData* InstanceGroup::GetEntityData(const UniqueId& id) const
{
    const auto found = std::find(members_.begin(), members_.end(), id);
    // The id's position in members_ is the index of its record in memberData_.
    return found != members_.end() ? &memberData_[static_cast<std::size_t>(found - members_.begin())] : nullptr;
}

void InstanceGroup::UpdateEntityData(Entity* entity)
{
    // An entity that has left every region keeps its last recorded place.
    if (entity == nullptr || entity->GetRegion() == nullptr || !entity->HasUniqueID())
        return;
    const UniqueId& id = entity->GetUniqueID();
    // The place is read from the entity before the lock is taken.
    const EntityData place = PlaceOf(*entity);
    GroupListLock lock;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i] == id)
            memberData_[i] = place;
    }
}

bool InstanceGroup::MoveEntityUp(int index)
{
    GroupListLock lock;
    // Index 0 has nothing before it, and an index past the end has no entry.
    if (index < 1 || index >= GetNumID())
        return false;
    std::swap(members_[index], members_[index - 1]);
    std::swap(memberData_[index], memberData_[index - 1]);
    return true;
}

bool InstanceGroup::MoveEntityDown(int index)
{
    GroupListLock lock;
    if (index < 0 || index + 1 >= GetNumID())
        return false;
    std::swap(members_[index], members_[index + 1]);
    std::swap(memberData_[index], memberData_[index + 1]);
    return true;
}

void InstanceGroup::AddChild(const InstanceGroup* child)
{
    // Children are kept by group id, so a deleted child leaves only an id that Render skips.
    if (child != nullptr && std::find(children_.begin(), children_.end(), child->id_) == children_.end())
        children_.push_back(child->id_);
}

void InstanceGroup::RemoveChild(const InstanceGroup* child)
{
    if (child != nullptr)
        children_.erase(std::remove(children_.begin(), children_.end(), child->id_), children_.end());
}

const UniqueId& InstanceGroup::GetChildId(unsigned int index) const
{
    return index < children_.size() ? children_[index] : kNullId;
}

void InstanceGroup::CalcCenter()
{
    std::vector<UniqueId> ids;
    {
        GroupListLock lock;
        // Copied under the lock, so the entity lookups below run without holding it.
        ids = members_;
    }
    // No members, or no id map yet, leaves the old centre.
    if (ids.empty() || !UniqueIdMap::HasInstantiated())
        return;
    Region* first = nullptr;
    Vec3 sum;
    int live = 0;
    for (const UniqueId& id : ids) {
        const Entity* entity = UniqueIdMap::Get()->GetEntity(id);
        Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
        if (region == nullptr)
            continue;
        if (first == nullptr)
            first = region;
        // Each centre is re-expressed in the first live member's region. Centres (0,0,0) in that
        // region and (2,0,0) in a region offset by (10,0,0) from it give (0,0,0) and (12,0,0), so
        // the mean is (6,0,0).
        sum += first->GetRelativePosition(WorldVec3(region, entity->GetRegionBoundingBox().center));
        ++live;
    }
    if (live > 0)
        center_ = WorldVec3(first, sum * (1.0f / static_cast<float>(live)));
}

void InstanceGroup::Render(Region* view, GraphicsPrimitiveDrawer& drawer, bool selected)
{
    CalcCenter();
    const Color colour = selected ? Color(0.85f, 0.0f, 0.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f, 1.0f);
    // The overlay shader is set only when the engine and its graphics engine exist; otherwise the
    // drawer keeps its current shader.
    if (const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr)
        drawer.SetShader(graphics->GetOverlayShader());
    drawer.SetColor(colour);
    const auto inView = [view](const WorldVec3& point) {
        // With no view region, a point is drawn at its own region position.
        return view != nullptr ? view->GetRelativePosition(point) : point.GetRegionPosition();
    };

    for (int i = 0; i < GetNumID(); ++i) {
        Entity* entity = UniqueIdMap::HasInstantiated() ? UniqueIdMap::Get()->GetEntity(GetID(i)) : nullptr;
        Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
        if (region == nullptr)
            continue;
        UpdateEntityData(entity);
        const ABBox& box = entity->GetRegionBoundingBox();
        // Boxes are drawn in the member's own region. The lines and the centre disc switch to the
        // view region.
        drawer.SetRegion(region);
        DrawWireframeBox(drawer, box);
        // Lines to the centre are drawn only when there are at least two members.
        if (GetNumID() > 1 && center_.GetRegion() != nullptr) {
            drawer.SetRegion(view);
            drawer.Begin(GraphicsPrimitiveDrawer::LINES);
            drawer.SetVertex(inView(WorldVec3(region, box.center)));
            drawer.SetVertex(inView(center_));
            drawer.End();
        }
    }

    // Nothing more is drawn for an empty group or for one whose centre was never found.
    if (GetNumID() == 0 || center_.GetRegion() == nullptr)
        return;
    drawer.SetRegion(view);
    const Vec3 center = inView(center_);
    DrawSolidCircle(drawer, center, kCenterRadius, kCenterSegments);
    for (const UniqueId& childId : children_) {
        // Children are looked up by id on each frame. A deleted child, or one with no centre, gets
        // no arrow.
        const InstanceGroup* child = InstanceGroupManager::Get()->GetGroup(childId);
        if (child == nullptr || child->center_.GetRegion() == nullptr)
            continue;
        DrawArrow(drawer, center, inView(child->center_), colour, colour, Vec3(0.0f, 1.0f, 0.0f));
    }
}

void InstanceGroup::Save(ChunkedBinaryWriter& writer) const
{
    // The version word. Load reads the member block for version 1 and up, and the group id and
    // children for version 2.
    writer.WriteUInt32(2);
    writer.WriteString(name_);
    writer.WriteString(type_);
    writer.WriteUInt32(static_cast<std::uint32_t>(members_.size()));
    for (std::size_t i = 0; i < members_.size(); ++i) {
        writer.WriteUniqueId(members_[i]);
        memberData_[i].regionId.Write(writer);
        writer.WriteVec3(memberData_[i].position);
    }
    writer.WriteUniqueId(id_);
    writer.WriteUInt32(static_cast<std::uint32_t>(children_.size()));
    for (const UniqueId& child : children_)
        writer.WriteUniqueId(child);
}

bool InstanceGroup::Load(BinaryReader& reader)
{
    const std::uint32_t version = reader.ReadUInt32();
    // A version-0 record has nothing after its version word.
    if (version >= 1) {
        reader.ReadString(name_);
        std::string type;
        reader.ReadString(type);
        // SetType empties the lists before the loaded ones replace them.
        SetType(type.c_str());
        const std::uint32_t count = reader.ReadUInt32();
        // With 100 bytes left, at most 100 / 44 = 2 members fit, so a larger count fails before
        // anything is allocated.
        if (reader.HasFailed() || count > reader.GetRemaining() / kMemberBytes)
            return false;
        std::vector<UniqueId> members(count);
        std::vector<EntityData> data(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            members[i] = reader.ReadUniqueId();
            data[i].regionId.Read(reader);
            data[i].position = reader.ReadVec3();
        }
        // Read into locals without the lock, then swapped in under it.
        GroupListLock lock;
        members_ = std::move(members);
        memberData_ = std::move(data);
    }
    if (version >= 2) {
        // Replaces the id made at construction.
        id_ = reader.ReadUniqueId();
        const std::uint32_t count = reader.ReadUInt32();
        if (reader.HasFailed() || count > reader.GetRemaining() / kIdBytes)
            return false;
        children_.resize(count);
        for (UniqueId& child : children_)
            child = reader.ReadUniqueId();
    }
    // A read that fails inside the loops shows only here; what was read has already been stored.
    return !reader.HasFailed();
}

} // namespace GAME
