/*
 * Implements the grid entrance. It reads and writes the portal ids after the tile's data and keeps
 * a region portal in step with the entity's level membership. OnAddToLevel builds the portal from
 * the mesh's single portal outline, OnMoveInLevel moves it, and OnRemoveFromLevel destroys it
 * through the region. The ids read from the level file are used only when the portal is made.
 */
#include "entities/GridEntrance.h"

#include "core/objects/Name.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include <vector>

namespace GAME {

GAME_DEFINE_CLASS(GridEntrance, Tile)

void GridEntrance::Read(BinaryReader& reader)
{
    // The tile's data comes first; Write keeps the same order.
    Tile::Read(reader);
    portalId_ = reader.ReadUniqueId();
    connectedPortalId_ = reader.ReadUniqueId();
    connectedRegion_.Read(reader);
}

void GridEntrance::Write(BinaryWriter& writer) const
{
    Tile::Write(writer);
    // With a live portal, the portal's current ids are saved, not the ones read in.
    if (portal_ != nullptr) {
        writer.WriteUniqueId(portal_->GetId());
        writer.WriteUniqueId(portal_->GetConnectedPortalId());
        portal_->GetConnectedRegionId().Write(writer);
        return;
    }
    writer.WriteUniqueId(UniqueId());
    writer.WriteUniqueId(UniqueId());
    RegionId().Write(writer);
}

void GridEntrance::OnAddToLevel(Level* level)
{
    static const Name kChokePoint = Name::Create("ChokePoint");
    Tile::OnAddToLevel(level);
    Region* region = GetRegion();
    const GraphicsMesh* mesh = GetMeshInstance()->GetMesh();
    // Does nothing without a region or mesh, when a portal already exists, or when the mesh has
    // anything other than exactly one outline.
    if (region == nullptr || mesh == nullptr || portal_ != nullptr || mesh->GetNumPortals() != 1)
        return;
    const Coords coords = GetCoords().GetRegionCoords();
    portal_ = region->CreatePortal();
    // A null saved id keeps the id the region gave the new portal.
    if (!portalId_.IsNull())
        portal_->SetId(portalId_);
    std::vector<Triangle> triangles;
    // Each outline triangle's three corners are copied into the portal's triangle list.
    for (const auto& source : mesh->GetPortal(0))
        triangles.push_back(Triangle{{source.corners[0], source.corners[1], source.corners[2]}});
    portal_->SetTriangles(triangles);
    // The choke point is optional; without the attach point none is set.
    if (const AttachPoint* choke = mesh->GetAttachPoint(kChokePoint))
        portal_->SetLocalChokePoint(choke->coords);
    portal_->SetConnectedPortalId(connectedPortalId_);
    portal_->SetConnectedRegionId(connectedRegion_);
    portal_->SetCoords(coords);
}

void GridEntrance::OnRemoveFromLevel(Level* level)
{
    Tile::OnRemoveFromLevel(level);
    Region* region = GetRegion();
    if (region == nullptr || portal_ == nullptr)
        return;
    // The region destroys the portal; clearing the pointer lets a later add build a new one.
    region->DestroyPortal(portal_);
    portal_ = nullptr;
}

void GridEntrance::OnMoveInLevel(Level* level)
{
    Tile::OnMoveInLevel(level);
    // Region coordinates are recomputed so the portal follows the entity.
    if (portal_ != nullptr)
        portal_->SetCoords(GetCoords().GetRegionCoords());
}

} // namespace GAME
