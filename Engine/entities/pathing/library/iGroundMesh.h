#pragma once

#include "entities/pathing/library/NavTypes.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

class iCollisionContext;
class iMover;
class iOutputStream;
class iPath;
class iQueryCallback;
class iShape;
class iTerrainHeight;

// A ground mesh of the path-finding library: triangles in mesh units (X, Y in plan, height up),
// each in a section, joined across shared edges; an edge with no face beyond is a wall. Queries
// for a shape need that shape's preprocessing, generated here or loaded.
//
// A shape collides at a position when the position is not on the mesh, when the shape placed
// there crosses a wall that the ground around the position reaches (floors stacked one above
// another never meet), or when it overlaps a mover of the context or an obstacle burned into the
// mesh. Touching is not colliding.
//
// One thread at a time per mesh; meshes are independent of one another.
class iGroundMesh {
public:
    virtual int GetNumFaces() const = 0;
    // The user data the face was loaded with (-1 when none, or for no face).
    virtual int GetUserData(int cell) const = 0;
    // The mesh in the library's binary form ("tok"); other formats write nothing.
    virtual void SaveGround(const char* format, iOutputStream& out) = 0;

    virtual void GenerateCollisionPreprocessing(const iShape* shape) = 0;
    virtual void GeneratePathPreprocessing(const iShape* shape) = 0;
    virtual bool HasCollisionPreprocessing(const iShape* shape) const = 0;
    virtual bool HasPathPreprocessing(const iShape* shape) const = 0;
    virtual void SaveCollisionPreprocessing(const iShape* shape, iOutputStream& out) = 0;
    virtual void SavePathPreprocessing(const iShape* shape, iOutputStream& out) = 0;
    // False (with an error report, nothing kept) when the data is damaged or was made for
    // another shape or another ground.
    virtual bool LoadCollisionPreprocessing(const iShape* shape, const char* data, std::size_t size) = 0;
    virtual bool LoadPathPreprocessing(const iShape* shape, const char* data, std::size_t size) = 0;

    // The height of the faces of a section comes from the source (not owned; null: their planes).
    virtual void SetTerrainHeight(int section, iTerrainHeight* source) = 0;

    // The face holding (x, y) in plan whose height there is the highest at or below h.
    virtual NavPosition PositionAt3D(std::int32_t x, std::int32_t y, std::int32_t h) = 0;
    // The place nearest (x, y) in plan within the horizontal range whose height is within the
    // vertical range of h.
    virtual NavPosition PositionNear3D(std::int32_t x, std::int32_t y, std::int32_t h, std::int32_t horizontalRange,
                                       std::int32_t verticalRange) = 0;
    // The ground height at a position (its fraction of a unit added in the second form).
    virtual float HeightAt(const NavPosition& position) = 0;
    virtual float HeightAt(const NavPosition& position, float dx, float dy) = 0;

    // Contexts and movers are the mesh's; see their interfaces.
    virtual iCollisionContext* NewContext() = 0;
    // The context's movers become lasting obstacles of the mesh (saved with it).
    virtual void BurnContext(iCollisionContext* context) = 0;
    // Null when the shape is not valid or the position is not on this mesh.
    virtual iMover* PlaceMover(const iShape* shape, const NavPosition& position) = 0;

    // The context may be null (no movers).
    virtual bool CollidesAt(const iShape* shape, const iCollisionContext* context, const NavPosition& position) = 0;
    // Whether the shape collides anywhere on its way in a straight line from one position to the
    // other, over the ground that joins them.
    virtual bool CollidesAlong(const iShape* shape, const iCollisionContext* context, const NavPosition& from,
                               const NavPosition& to) = 0;
    // The free position nearest the given one within the distance (mesh units); no position
    // when there is none.
    virtual NavPosition ClosestFree(const iShape* shape, const iCollisionContext* context, const NavPosition& position,
                                    std::int32_t maxDistance) = 0;
    // The shortest collision-free path between two free positions; null when there is none or
    // the callback (may be null) stopped the search.
    virtual iPath* ShortestPath(const iShape* shape, const iCollisionContext* context, const NavPosition& from,
                                const NavPosition& to, iQueryCallback* callback) = 0;
    // A copy of the path for walking: legs longer than the section length are cut into pieces,
    // where that keeps them free. The start vector and the turn ratios shape no turns here.
    virtual iPath* CurvedPath(const iShape* shape, const iCollisionContext* context, const iPath* base,
                              std::int32_t startVectorX, std::int32_t startVectorY, std::int32_t sectionLength,
                              float turnRatio1, float turnRatio2) = 0;

    // Frees the mesh with every mover and context it holds.
    virtual void Release() = 0;

protected:
    ~iGroundMesh() = default;
};

} // namespace GAME
