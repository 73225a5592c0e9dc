#pragma once

#include "NavGeometry.h"
#include "NavObstacle.h"
#include "ObstacleGrid.h"

#include <memory>
#include <vector>

namespace GAME::Nav {

// The obstacles one query meets: a mesh's burned ones, filed in the mesh's grid, then the movers
// of a context. Index i < BurnedCount() is burned obstacle i; the movers follow in their order.
// Finding those near a place costs what is near it, not what the ground holds. The burned
// obstacles and their grid belong to the mesh and must outlive the set; one thread at a time.
class ObstacleSet {
public:
    ObstacleSet() = default;
    // Movers alone.
    explicit ObstacleSet(std::vector<const Obstacle*> movers) : movers_(std::move(movers)) {}
    // `moverGrid`, when given, files the movers' boxes in their order and must outlive the set:
    // then the set files none itself.
    ObstacleSet(const std::vector<Obstacle>& burned, const ObstacleGrid& burnedGrid, std::vector<const Obstacle*> movers,
                const ObstacleGrid* moverGrid = nullptr)
        : burned_(&burned), burnedGrid_(&burnedGrid), movers_(std::move(movers)), filedMovers_(moverGrid)
    {
    }

    int Size() const { return BurnedCount() + static_cast<int>(movers_.size()); }
    bool IsEmpty() const { return Size() == 0; }
    int BurnedCount() const { return burned_ != nullptr ? static_cast<int>(burned_->size()) : 0; }
    const Obstacle& At(int index) const
    {
        const int burned = BurnedCount();
        return index < burned ? (*burned_)[index] : *movers_[index - burned];
    }
    // Appends the index of every obstacle in [first, last) whose box meets the box, once each,
    // in increasing order.
    void Near(const Box& box, std::vector<int>& out, int first = 0, int last = -1) const;
    // Every obstacle whose box meets the segment grown by the radius, and perhaps a few more
    // whose boxes meet its bounding box, once each, in increasing order.
    void NearSegment(const Point& a, const Point& b, std::int64_t radius, std::vector<int>& out) const;

private:
    // The movers' grid, the one given or made on first use.
    const ObstacleGrid& MoverGrid() const;

    const std::vector<Obstacle>* burned_ = nullptr;
    const ObstacleGrid* burnedGrid_ = nullptr;
    std::vector<const Obstacle*> movers_;
    // The movers filed too when there are many: in the grid given, else in one made on first use.
    const ObstacleGrid* filedMovers_ = nullptr;
    mutable std::unique_ptr<ObstacleGrid> moverGrid_;
};

} // namespace GAME::Nav
