#pragma once

#include "BarrierGraph.h"
#include "FaceLandmarks.h"
#include "NavContext.h"
#include "NavGround.h"
#include "NavMover.h"
#include "NavObstacle.h"
#include "ObstacleCache.h"
#include "ObstacleGrid.h"
#include "ObstacleSet.h"
#include "PathSearch.h"
#include "ShapePreprocessing.h"
#include "WallCache.h"

#include "entities/pathing/library/iGroundMesh.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {
class iErrorHandler;
}

namespace GAME::Nav {

class NavCollider;

// The library's ground mesh: the ground, its burned obstacles, the preprocessing per shape, and
// the movers and contexts placed on it. One thread at a time.
class GroundMesh final : public iGroundMesh {
public:
    GroundMesh(iErrorHandler* errors, NavGround ground, const std::vector<std::pair<int, Polygon>>& burned);

    int GetNumFaces() const override { return ground_.GetNumFaces(); }
    int GetUserData(int cell) const override
    {
        return cell >= 0 && cell < GetNumFaces() ? ground_.GetFace(cell).userData : -1;
    }
    void SaveGround(const char* format, iOutputStream& out) override;

    void GenerateCollisionPreprocessing(const iShape* shape) override;
    void GeneratePathPreprocessing(const iShape* shape) override;
    bool HasCollisionPreprocessing(const iShape* shape) const override;
    bool HasPathPreprocessing(const iShape* shape) const override;
    void SaveCollisionPreprocessing(const iShape* shape, iOutputStream& out) override;
    void SavePathPreprocessing(const iShape* shape, iOutputStream& out) override;
    bool LoadCollisionPreprocessing(const iShape* shape, const char* data, std::size_t size) override;
    bool LoadPathPreprocessing(const iShape* shape, const char* data, std::size_t size) override;

    void SetTerrainHeight(int section, iTerrainHeight* source) override { ground_.SetHeightSource(section, source); }

    NavPosition PositionAt3D(std::int32_t x, std::int32_t y, std::int32_t h) override;
    NavPosition PositionNear3D(std::int32_t x, std::int32_t y, std::int32_t h, std::int32_t horizontalRange,
                               std::int32_t verticalRange) override;
    float HeightAt(const NavPosition& position) override { return HeightAt(position, 0.0f, 0.0f); }
    float HeightAt(const NavPosition& position, float dx, float dy) override;

    iCollisionContext* NewContext() override;
    void BurnContext(iCollisionContext* context) override;
    iMover* PlaceMover(const iShape* shape, const NavPosition& position) override;

    bool CollidesAt(const iShape* shape, const iCollisionContext* context, const NavPosition& position) override;
    bool CollidesAlong(const iShape* shape, const iCollisionContext* context, const NavPosition& from,
                       const NavPosition& to) override;
    NavPosition ClosestFree(const iShape* shape, const iCollisionContext* context, const NavPosition& position,
                            std::int32_t maxDistance) override;
    iPath* ShortestPath(const iShape* shape, const iCollisionContext* context, const NavPosition& from,
                        const NavPosition& to, iQueryCallback* callback) override;
    iPath* CurvedPath(const iShape* shape, const iCollisionContext* context, const iPath* base,
                      std::int32_t startVectorX, std::int32_t startVectorY, std::int32_t sectionLength,
                      float turnRatio1, float turnRatio2) override;
    void Release() override { delete this; }

    NavGround& Ground() { return ground_; }
    bool Owns(const NavMover* mover) const;
    void DestroyMover(NavMover* mover);
    void DestroyContext(NavContext* context);
    // The obstacles a query meets: the burned ones first, then the context's movers but one.
    ObstacleSet ObstaclesFor(const iCollisionContext* context, const NavMover* except) const;
    // Tells the contexts that hold the mover that it moved.
    void MoverMoved(const NavMover* mover);
    // What the last path search did (its steps and lines tested).
    const PathSearch::Work& LastSearchWork() const { return lastSearchWork_; }
    // A collider of the shape over the ground and those obstacles, answering from the mesh's
    // caches for the shape.
    NavCollider ColliderFor(const std::shared_ptr<const ShapeGeometry>& shape, const iCollisionContext* context,
                            const NavMover* except);
    void Report(const std::string& text) const;

private:
    ~GroundMesh();
    ShapePreprocessing* Find(const ShapeGeometry& shape);
    const ShapePreprocessing* Find(const ShapeGeometry& shape) const;
    ShapePreprocessing& FindOrAdd(const std::shared_ptr<const ShapeGeometry>& shape);
    // The shape's geometry when it may be asked about (collision preprocessing), else null with
    // an error report.
    const std::shared_ptr<const ShapeGeometry>* Ready(const iShape* shape, const char* query) const;
    bool Valid(const NavPosition& position) const { return position.cell >= 0 && position.cell < GetNumFaces(); }
    void UpdateChecksum();
    // Files the burned obstacles in their grid.
    void FileBurned();
    // The ground's landmarks for path searches, made with the first path preprocessing (they
    // serve every shape).
    void PrepareLandmarks();
    // What the mesh keeps for one shape, each part made on first use: its walls' regions, the
    // burned obstacles' regions and the rings of both (these two dropped when the burned
    // obstacles change).
    struct ShapeCaches {
        std::unique_ptr<WallCache> walls;
        std::unique_ptr<ObstacleCache> burned;
        std::unique_ptr<BarrierGraph> barriers;
    };
    ShapeCaches& CachesFor(const std::shared_ptr<const ShapeGeometry>& shape);
    ObstacleCache& BurnedOf(ShapeCaches& caches);
    BarrierGraph& BarriersOf(ShapeCaches& caches);

    iErrorHandler* errors_;
    NavGround ground_;
    std::vector<Obstacle> burned_;
    ObstacleGrid burnedGrid_;
    std::vector<ShapePreprocessing> preprocessing_;
    std::unordered_map<const NavMover*, std::unique_ptr<NavMover>> movers_;
    std::vector<std::unique_ptr<NavContext>> contexts_;
    std::uint32_t checksum_ = 0;
    PathSearch::Scratch search_;
    std::vector<ShapeCaches> shapeCaches_;
    PathSearch::Work lastSearchWork_;
    std::unique_ptr<FaceLandmarks> landmarks_;
};

} // namespace GAME::Nav
