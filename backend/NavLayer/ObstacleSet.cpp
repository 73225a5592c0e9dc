/*
 * Answers the set's queries over one index space: burned obstacles through the mesh's grid first,
 * then movers shifted by the burned count. Up to a fixed number of movers are tested one by one;
 * past that they are filed in a grid, the one given or one built on first use and kept. Since
 * burned indices precede mover ones, results stay increasing.
 */
#include "ObstacleSet.h"

#include <algorithm>

namespace GAME::Nav {

namespace {

// Up to this many movers a query tests each box in turn: filing them would cost more.
constexpr std::size_t kUnfiledMovers = 16;

} // namespace

void ObstacleSet::Near(const Box& box, std::vector<int>& out, int first, int last) const
{
    const int burned = BurnedCount();
    if (last < 0 || last > Size())
        last = Size();
    // The grid holds every burned box, so hits outside [first, last) are removed afterwards.
    if (first < burned && burnedGrid_ != nullptr) {
        const std::size_t from = out.size();
        burnedGrid_->Near(box, out);
        // Only those in range stay.
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                                 [&](int i) { return i < first || i >= last; }),
                  out.end());
    }
    // Range turned into mover-local indices, e.g. 10 burned, first 12, last 15: movers 2 to 5.
    const int moversFrom = std::max(first, burned) - burned;
    const int moversTo = last - burned;
    if (moversTo <= moversFrom)
        return;
    if (movers_.size() <= kUnfiledMovers) {
        for (int i = moversFrom; i < moversTo; ++i)
            if (movers_[i]->box.Overlaps(box))
                out.push_back(burned + i);
        return;
    }
    const std::size_t from = out.size();
    // The grid returns mover-local indices; shifted by the burned count, then trimmed to the
    // range.
    MoverGrid().Near(box, out);
    for (std::size_t i = from; i < out.size(); ++i)
        out[i] += burned;
    out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                             [&](int i) { return i < burned + moversFrom || i >= burned + moversTo; }),
              out.end());
}

void ObstacleSet::NearSegment(const Point& a, const Point& b, std::int64_t radius, std::vector<int>& out) const
{
    const int burned = BurnedCount();
    if (burned > 0 && burnedGrid_ != nullptr)
        burnedGrid_->NearSegment(a, b, radius, out);
    if (movers_.size() <= kUnfiledMovers) {
        const Point ends[2] = {a, b};
        // first = burned keeps burned obstacles from being appended twice.
        Near(Box::Of(ends, 2).Grown(radius), out, burned);
        return;
    }
    // Many movers: only those in the cells the line crosses, not all in its bounding box.
    const std::size_t from = out.size();
    MoverGrid().NearSegment(a, b, radius, out);
    for (std::size_t i = from; i < out.size(); ++i)
        out[i] += burned;
}

const ObstacleGrid& ObstacleSet::MoverGrid() const
{
    if (filedMovers_ != nullptr)
        return *filedMovers_;
    // mutable lets a const query build the grid once.
    if (moverGrid_ == nullptr) {
        moverGrid_ = std::make_unique<ObstacleGrid>();
        moverGrid_->Build(static_cast<int>(movers_.size()), [this](int i) { return movers_[i]->box; });
    }
    return *moverGrid_;
}

} // namespace GAME::Nav
