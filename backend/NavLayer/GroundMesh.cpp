/*
 * Implements the library's ground mesh. It holds the ground, the burned obstacles and their grid,
 * one preprocessing record per shape, lazily built caches per shape, and the movers and contexts
 * placed on the mesh. Every shape query first passes through Ready, which requires collision
 * preprocessing. The query then gets a NavCollider from ColliderFor, built from the shape's caches
 * and the obstacles of the given context. Burning a context adds its movers' footprints to the
 * burned obstacles; this refiles the grid, drops the caches that depend on them, clears all
 * preprocessing and recomputes the checksum that stamps saved preprocessing. Path preprocessing
 * requires collision preprocessing first, and the first one also builds the landmark table.
 */
#include "GroundMesh.h"

#include "NavBytes.h"
#include "NavCollider.h"
#include "NavPath.h"
#include "PathSearch.h"
#include "TokFormat.h"

#include "entities/pathing/library/iErrorHandler.h"
#include "entities/pathing/library/iOutputStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME::Nav {

GroundMesh::GroundMesh(iErrorHandler* errors, NavGround ground, const std::vector<std::pair<int, Polygon>>& burned)
    : errors_(errors), ground_(std::move(ground))
{
    // Each burned polygon is settled on its face at the ground's height under the middle of its
    // bounding box; the box sum is taken in doubles.
    for (const auto& [face, polygon] : burned) {
        Obstacle obstacle;
        const Box box = Box::Of(polygon.data(), int(polygon.size()));
        obstacle.Settle(ground_, polygon, face,
                        ground_.HeightAt(face, double(box.minX + box.maxX) / 2, double(box.minY + box.maxY) / 2));
        burned_.push_back(std::move(obstacle));
    }
    // The grid must be filed before anything asks the caches for burned obstacles, and the
    // checksum covers the burned list just built.
    FileBurned();
    UpdateChecksum();
}

void GroundMesh::FileBurned()
{
    // The grid indexes into burned_, so it must be rebuilt after every change to burned_.
    burnedGrid_.Build(static_cast<int>(burned_.size()), [this](int i) { return burned_[i].box; });
}

GroundMesh::~GroundMesh() = default;

void GroundMesh::Report(const std::string& text) const
{
    // Without an error handler, reports are dropped.
    if (errors_ != nullptr)
        errors_->Handle("Error", text.c_str());
}

// The checksum is taken over the same bytes SaveGround writes (the ground plus the burned
// polygons), so it changes whenever a burn adds obstacles; it is handed to the preprocessing
// readers and writers.
void GroundMesh::UpdateChecksum()
{
    std::vector<TokFormat::Burned> records;
    for (const Obstacle& o : burned_)
        records.push_back({o.face, o.polygon});
    checksum_ = Checksum(TokFormat::Write(ground_, records));
}

void GroundMesh::SaveGround(const char* format, iOutputStream& out)
{
    // A null or other format reports an error and writes nothing.
    if (format == nullptr || std::strcmp(format, "tok") != 0) {
        Report("ground meshes are saved in the \"tok\" form only");
        return;
    }
    std::vector<TokFormat::Burned> records;
    for (const Obstacle& o : burned_)
        records.push_back({o.face, o.polygon});
    const std::string bytes = TokFormat::Write(ground_, records);
    out.Put(bytes.data(), bytes.size());
}

ShapePreprocessing* GroundMesh::Find(const ShapeGeometry& shape)
{
    // Linear search; the first record whose shape is the same as the one given is returned.
    for (ShapePreprocessing& p : preprocessing_)
        if (p.shape->SameAs(shape))
            return &p;
    return nullptr;
}

const ShapePreprocessing* GroundMesh::Find(const ShapeGeometry& shape) const
{
    for (const ShapePreprocessing& p : preprocessing_)
        if (p.shape->SameAs(shape))
            return &p;
    return nullptr;
}

GroundMesh::ShapeCaches& GroundMesh::CachesFor(const std::shared_ptr<const ShapeGeometry>& shape)
{
    // Queries hand in the preprocessing's own geometry: the same object, most times.
    for (ShapeCaches& caches : shapeCaches_)
        if (&caches.walls->GetShape() == shape.get() || caches.walls->GetShape().SameAs(*shape))
            return caches;
    // The wall cache is built at once; the burned and barrier caches stay null until BurnedOf or
    // BarriersOf first asks for them.
    shapeCaches_.push_back({std::make_unique<WallCache>(ground_, shape), nullptr, nullptr});
    return shapeCaches_.back();
}

ObstacleCache& GroundMesh::BurnedOf(ShapeCaches& caches)
{
    if (caches.burned == nullptr)
        caches.burned = std::make_unique<ObstacleCache>(ground_, *caches.walls, burned_, burnedGrid_);
    return *caches.burned;
}

BarrierGraph& GroundMesh::BarriersOf(ShapeCaches& caches)
{
    if (caches.barriers == nullptr)
        caches.barriers = std::make_unique<BarrierGraph>(ground_, *caches.walls, BurnedOf(caches), burned_);
    return *caches.barriers;
}

NavCollider GroundMesh::ColliderFor(const std::shared_ptr<const ShapeGeometry>& shape, const iCollisionContext* context,
                                    const NavMover* except)
{
    ShapeCaches& caches = CachesFor(shape);
    return NavCollider(ground_, *shape, ObstaclesFor(context, except), caches.walls.get(), &BurnedOf(caches));
}

ShapePreprocessing& GroundMesh::FindOrAdd(const std::shared_ptr<const ShapeGeometry>& shape)
{
    if (ShapePreprocessing* found = Find(*shape))
        return *found;
    // A new record holds only the shape; its flags are set by the caller.
    preprocessing_.emplace_back();
    preprocessing_.back().shape = shape;
    return preprocessing_.back();
}

void GroundMesh::GenerateCollisionPreprocessing(const iShape* shape)
{
    const auto* geometry = Shape::GeometryOf(shape);
    if (geometry == nullptr) {
        Report("no shape to preprocess");
        return;
    }
    // Only marks the shape; nothing else is built here, since the collider builds the caches it
    // needs on first use.
    FindOrAdd(*geometry).collision = true;
}

void GroundMesh::GeneratePathPreprocessing(const iShape* shape)
{
    const auto* geometry = Shape::GeometryOf(shape);
    ShapePreprocessing* pre = geometry != nullptr ? Find(**geometry) : nullptr;
    if (pre == nullptr || !pre->collision) {
        Report("path preprocessing needs the shape's collision preprocessing first");
        return;
    }
    // The collider has no context, so path preprocessing sees only the ground and the burned
    // obstacles.
    NavCollider collider = ColliderFor(pre->shape, nullptr, nullptr);
    // Given the burned obstacle count, so the data ties to the current burned list.
    pre->GeneratePath(collider, static_cast<int>(burned_.size()));
    PrepareLandmarks();
}

void GroundMesh::PrepareLandmarks()
{
    // Built once and never reset, not even by a burn: the table depends only on the ground.
    if (landmarks_ == nullptr)
        landmarks_ = std::make_unique<FaceLandmarks>(ground_);
}

bool GroundMesh::HasCollisionPreprocessing(const iShape* shape) const
{
    const auto* geometry = Shape::GeometryOf(shape);
    const ShapePreprocessing* pre = geometry != nullptr ? Find(**geometry) : nullptr;
    return pre != nullptr && pre->collision;
}

bool GroundMesh::HasPathPreprocessing(const iShape* shape) const
{
    const auto* geometry = Shape::GeometryOf(shape);
    const ShapePreprocessing* pre = geometry != nullptr ? Find(**geometry) : nullptr;
    return pre != nullptr && pre->path;
}

void GroundMesh::SaveCollisionPreprocessing(const iShape* shape, iOutputStream& out)
{
    if (!HasCollisionPreprocessing(shape)) {
        Report("no collision preprocessing to save for the shape");
        return;
    }
    // Written from the shape and the checksum alone; nothing else of the record goes into the
    // bytes.
    const std::string bytes = ShapePreprocessing::WriteCollision(**Shape::GeometryOf(shape), checksum_);
    out.Put(bytes.data(), bytes.size());
}

void GroundMesh::SavePathPreprocessing(const iShape* shape, iOutputStream& out)
{
    if (!HasPathPreprocessing(shape)) {
        Report("no path preprocessing to save for the shape");
        return;
    }
    const std::string bytes = Find(**Shape::GeometryOf(shape))->WritePath(checksum_);
    out.Put(bytes.data(), bytes.size());
}

bool GroundMesh::LoadCollisionPreprocessing(const iShape* shape, const char* data, std::size_t size)
{
    const auto* geometry = Shape::GeometryOf(shape);
    // Kept as the reported error when there is no geometry, because the short-circuit then skips
    // ReadCollision.
    std::string error = "no shape";
    if (geometry == nullptr || !ShapePreprocessing::ReadCollision(data, size, **geometry, checksum_, error)) {
        Report("collision preprocessing not loaded: " + error);
        return false;
    }
    FindOrAdd(*geometry).collision = true;
    return true;
}

bool GroundMesh::LoadPathPreprocessing(const iShape* shape, const char* data, std::size_t size)
{
    const auto* geometry = Shape::GeometryOf(shape);
    ShapePreprocessing* pre = geometry != nullptr ? Find(**geometry) : nullptr;
    if (pre == nullptr || !pre->collision) {
        Report("path preprocessing needs the shape's collision preprocessing first");
        return false;
    }
    // Read into a scratch record, so a failed load leaves the existing record's path data as it
    // was.
    ShapePreprocessing read;
    read.shape = pre->shape;
    std::string error;
    if (!read.ReadPath(data, size, ground_, static_cast<int>(burned_.size()), checksum_, error)) {
        Report("path preprocessing not loaded: " + error);
        return false;
    }
    pre->spanStart = std::move(read.spanStart);
    pre->spans = std::move(read.spans);
    pre->path = true;
    PrepareLandmarks();
    return true;
}

// Among the faces that contain the point and lie at or below height h, picks the highest; ties go
// to the lower face index. With floors at heights 0 and 100, h = 50 gives the floor at 0 and h =
// 150 the floor at 100. If no face qualifies, a default position is returned.
NavPosition GroundMesh::PositionAt3D(std::int32_t x, std::int32_t y, std::int32_t h)
{
    const Point p{x, y};
    std::vector<int> near;
    ground_.FacesNear(Box::Around(p, 0), near);
    int best = -1;
    float bestHeight = 0.0f;
    for (int f : near) {
        if (!ground_.Contains(f, p))
            continue;
        const float height = ground_.HeightAt(f, x, y);
        if (height > static_cast<float>(h))
            continue;
        if (best < 0 || height > bestHeight || (height == bestHeight && f < best)) {
            best = f;
            bestHeight = height;
        }
    }
    return best < 0 ? NavPosition() : NavPosition{x, y, best};
}

// Picks the face whose closest point is horizontally nearest, within horizontalRange, and whose
// height there lies within verticalRange of h; ties go to the lower face index. A negative range,
// or no such face, gives a default position.
NavPosition GroundMesh::PositionNear3D(std::int32_t x, std::int32_t y, std::int32_t h, std::int32_t horizontalRange,
                                       std::int32_t verticalRange)
{
    if (horizontalRange < 0 || verticalRange < 0)
        return {};
    const DPoint p{double(x), double(y)};
    std::vector<int> near;
    ground_.FacesNear(Box::Around({x, y}, horizontalRange), near);
    int best = -1;
    double bestDistance = 0.0;
    DPoint bestPoint;
    for (int f : near) {
        const DPoint c = ClosestPointOnTriangle(ToD(ground_.Corner(f, 0)), ToD(ground_.Corner(f, 1)),
                                                ToD(ground_.Corner(f, 2)), p);
        const double distance = std::hypot(c.x - p.x, c.y - p.y);
        if (distance > horizontalRange)
            continue;
        if (std::fabs(ground_.HeightAt(f, c.x, c.y) - double(h)) > verticalRange)
            continue;
        if (best < 0 || distance < bestDistance || (distance == bestDistance && f < best)) {
            best = f;
            bestDistance = distance;
            bestPoint = c;
        }
    }
    if (best < 0)
        return {};
    // A whole unit inside the face, as near the point found as may be.
    const Point rounded{std::llround(bestPoint.x), std::llround(bestPoint.y)};
    Point chosen = rounded;
    // The closest point may lie on an edge and round to just outside the face. For example, (10.4,
    // 7.6) rounds to (10, 8); if that point is outside, the nine points from (9, 7) to (11, 9) are
    // tried and the nearest one inside is kept. If none is inside, the rounded point stays.
    if (!ground_.Contains(best, rounded)) {
        double nearest = -1.0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const Point q{rounded.x + dx, rounded.y + dy};
                const double d = std::hypot(q.x - bestPoint.x, q.y - bestPoint.y);
                if (ground_.Contains(best, q) && (nearest < 0 || d < nearest)) {
                    nearest = d;
                    chosen = q;
                }
            }
        }
    }
    return {static_cast<std::int32_t>(chosen.x), static_cast<std::int32_t>(chosen.y), best};
}

float GroundMesh::HeightAt(const NavPosition& position, float dx, float dy)
{
    // A position with no valid face gives height 0.
    if (!Valid(position))
        return 0.0f;
    return ground_.HeightAt(position.cell, double(position.x) + dx, double(position.y) + dy);
}

iCollisionContext* GroundMesh::NewContext()
{
    // The mesh owns every context it hands out until DestroyContext.
    contexts_.push_back(std::make_unique<NavContext>(*this));
    return contexts_.back().get();
}

void GroundMesh::DestroyContext(NavContext* context)
{
    contexts_.erase(std::remove_if(contexts_.begin(), contexts_.end(),
                                   [context](const std::unique_ptr<NavContext>& c) { return c.get() == context; }),
                    contexts_.end());
}

void GroundMesh::BurnContext(iCollisionContext* context)
{
    // The context is taken to be one this mesh made; a null context changes nothing.
    const auto* own = static_cast<const NavContext*>(context);
    if (own == nullptr)
        return;
    for (const NavMover* mover : own->Movers())
        burned_.push_back(mover->Footprint());
    FileBurned();
    // Wall caches depend only on the ground and the shape, so they survive; the caches built from
    // burned obstacles do not.
    for (ShapeCaches& caches : shapeCaches_) {
        caches.barriers.reset();
        caches.burned.reset();
    }
    // Preprocessing made before the burn no longer fits the ground.
    preprocessing_.clear();
    UpdateChecksum();
}

iMover* GroundMesh::PlaceMover(const iShape* shape, const NavPosition& position)
{
    const auto* geometry = Shape::GeometryOf(shape);
    if (geometry == nullptr || !Valid(position)) {
        Report("a mover cannot be placed there");
        return nullptr;
    }
    auto mover = std::make_unique<NavMover>(*this, *geometry, position);
    NavMover* placed = mover.get();
    // Keyed by the raw pointer, so Owns and DestroyMover can look a mover up by the pointer
    // callers hold.
    movers_.emplace(placed, std::move(mover));
    return placed;
}

bool GroundMesh::Owns(const NavMover* mover) const
{
    return movers_.count(mover) != 0;
}

void GroundMesh::MoverMoved(const NavMover* mover)
{
    // Every context is told; each one decides whether it holds the mover.
    for (const auto& context : contexts_)
        context->Moved(mover);
}

void GroundMesh::DestroyMover(NavMover* mover)
{
    for (const auto& context : contexts_)
        context->Forget(mover);
    // The mover goes last: it may be the caller.
    const auto found = movers_.find(mover);
    if (found != movers_.end()) {
        // Moving the pointer out first means the erase does not destroy the mover; the destruction
        // happens when `gone` goes out of scope.
        const std::unique_ptr<NavMover> gone = std::move(found->second);
        movers_.erase(found);
    }
}

ObstacleSet GroundMesh::ObstaclesFor(const iCollisionContext* context, const NavMover* except) const
{
    const auto* own = static_cast<const NavContext*>(context);
    // The context's movers as it keeps them filed, when none is left out.
    if (own != nullptr && (except == nullptr || !own->Includes(except)))
        return ObstacleSet(burned_, burnedGrid_, own->Footprints(), &own->FootprintGrid());
    // Otherwise the obstacle list is built afresh without the excluded mover, and no grid goes
    // with it.
    std::vector<const Obstacle*> movers;
    if (own != nullptr) {
        movers.reserve(own->Movers().size());
        for (const NavMover* mover : own->Movers())
            if (mover != except)
                movers.push_back(&mover->Footprint());
    }
    return ObstacleSet(burned_, burnedGrid_, std::move(movers));
}

const std::shared_ptr<const ShapeGeometry>* GroundMesh::Ready(const iShape* shape, const char* query) const
{
    const auto* geometry = Shape::GeometryOf(shape);
    const ShapePreprocessing* pre = geometry != nullptr ? Find(**geometry) : nullptr;
    // Both a missing shape and a shape without collision preprocessing give null and a report
    // naming the query.
    if (pre == nullptr || !pre->collision) {
        Report(std::string(query) + ": the shape has no collision preprocessing on this mesh");
        return nullptr;
    }
    return &pre->shape;
}

bool GroundMesh::CollidesAt(const iShape* shape, const iCollisionContext* context, const NavPosition& position)
{
    const auto* geometry = Ready(shape, "collision test");
    // An unready shape or an invalid position counts as colliding.
    if (geometry == nullptr || !Valid(position))
        return true;
    NavCollider collider = ColliderFor(*geometry, context, nullptr);
    return collider.CollidesAt({position.x, position.y}, position.cell);
}

bool GroundMesh::CollidesAlong(const iShape* shape, const iCollisionContext* context, const NavPosition& from,
                               const NavPosition& to)
{
    const auto* geometry = Ready(shape, "collision test");
    // Only the start is checked here: the end's face is compared through SamePlace against the
    // face where the move stops.
    if (geometry == nullptr || !Valid(from))
        return true;
    NavCollider collider = ColliderFor(*geometry, context, nullptr);
    int end = -1;
    // Reaching the point on another floor is not reaching it.
    return collider.CollidesAlong({from.x, from.y}, from.cell, {to.x, to.y}, &end) ||
           !ground_.SamePlace(end, to.x, to.y, to.cell);
}

NavPosition GroundMesh::ClosestFree(const iShape* shape, const iCollisionContext* context, const NavPosition& position,
                                    std::int32_t maxDistance)
{
    const auto* geometry = Ready(shape, "closest free position");
    // An unready shape or an invalid position gives a default position.
    if (geometry == nullptr || !Valid(position))
        return {};
    NavCollider collider = ColliderFor(*geometry, context, nullptr);
    return collider.ClosestFree({position.x, position.y}, position.cell, maxDistance);
}

iPath* GroundMesh::ShortestPath(const iShape* shape, const iCollisionContext* context, const NavPosition& from,
                                const NavPosition& to, iQueryCallback* callback)
{
    const auto* geometry = Ready(shape, "path search");
    if (geometry == nullptr || !Valid(from) || !Valid(to))
        return nullptr;
    // Ready has already found a record, so this cannot be null.
    const ShapePreprocessing* pre = Find(**geometry);
    if (!pre->path) {
        Report("path search: the shape has no path preprocessing on this mesh");
        return nullptr;
    }
    NavCollider collider = ColliderFor(*geometry, context, nullptr);
    // search_ is scratch memory reused by every search on this mesh.
    PathSearch search(collider, *pre, static_cast<int>(burned_.size()), callback, search_, landmarks_.get(),
                      &BarriersOf(CachesFor(*geometry)));
    std::vector<NavPosition> points;
    const bool found = search.Find(from, to, points);
    // The work is recorded even when no way is found.
    lastSearchWork_ = search.GetWork();
    if (!found)
        return nullptr;
    return new NavPath(std::move(points));
}

iPath* GroundMesh::CurvedPath(const iShape* shape, const iCollisionContext* context, const iPath* base,
                              std::int32_t startVectorX, std::int32_t startVectorY, std::int32_t sectionLength,
                              float turnRatio1, float turnRatio2)
{
    const auto* geometry = Ready(shape, "curved path");
    const auto* path = static_cast<const NavPath*>(base);
    if (geometry == nullptr || path == nullptr)
        return nullptr;
    // An empty path, or a nonpositive section length, is returned as an unchanged copy.
    const std::vector<NavPosition> points = path->Points();
    if (points.empty() || sectionLength <= 0)
        return new NavPath(points);
    NavCollider collider = ColliderFor(*geometry, context, nullptr);
    std::vector<NavPosition> out{points.front()};
    for (std::size_t i = 1; i < points.size(); ++i) {
        const NavPosition& a = points[i - 1];
        const NavPosition& b = points[i];
        const double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        // Each leg is cut into pieces of at most sectionLength. A leg 250 long with sections of
        // 100 gives ceil(2.5) = 3 pieces, cut at a third and two thirds of the way. A leg of
        // exactly 100 gives one piece and no cuts.
        const int pieces = static_cast<int>(std::ceil(length / sectionLength));
        std::vector<NavPosition> split;
        bool kept = pieces > 1;
        NavPosition at = a;
        for (int piece = 1; piece < pieces && kept; ++piece) {
            const double t = double(piece) / pieces;
            const Point next{std::llround(a.x + (b.x - a.x) * t), std::llround(a.y + (b.y - a.y) * t)};
            int face = -1;
            // Each cut point takes the face where the move from the previous point ended; the
            // first collision stops the cutting.
            kept = !collider.CollidesAlong({at.x, at.y}, at.cell, next, &face);
            at = {static_cast<std::int32_t>(next.x), static_cast<std::int32_t>(next.y), face};
            split.push_back(at);
        }
        // A cut that rounding would push into something keeps the leg whole.
        kept = kept && !collider.CollidesAlong({at.x, at.y}, at.cell, {b.x, b.y}, nullptr);
        // A leg with a blocked cut keeps only its end point, as it was in the base path.
        if (kept)
            out.insert(out.end(), split.begin(), split.end());
        out.push_back(b);
    }
    return new NavPath(std::move(out));
}

} // namespace GAME::Nav
