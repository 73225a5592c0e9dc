#include "CorridorFunnel.h"

#include <algorithm>
#include <cmath>

namespace GAME::Nav {

namespace {

bool Same(const DPoint& a, const DPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

DPoint Along(const DPoint& a, const DPoint& b, double t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// The least of |p - x| + |x - g| over the points x of the segment from a to b: the straight way
// from p to g (or to g mirrored in the segment's line, when both lie on one side) where it meets
// the segment, else the nearer end. The sum is convex along the segment.
double Via(const DPoint& p, const DPoint& a, const DPoint& b, const DPoint& g)
{
    const auto ends = [&] { return std::min(Length(p, a) + Length(a, g), Length(p, b) + Length(b, g)); };
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0.0)
        return ends();
    DPoint target = g;
    const double sp = CrossD(a, b, p), sg = CrossD(a, b, g);
    if ((sp > 0 && sg > 0) || (sp < 0 && sg < 0)) {
        const double k = 2.0 * sg / length2;
        target = {g.x + k * dy, g.y - k * dx};
    }
    const double st = CrossD(a, b, target);
    if (sp == st)
        return ends(); // both on the line: one of the ends is as near as any point
    // Where the line from p to the target crosses the segment's line, as a share of the segment.
    const double cp = CrossD(p, target, a), cq = CrossD(p, target, b);
    if (cp == cq)
        return ends();
    const double t = cp / (cp - cq);
    return t >= 0.0 && t <= 1.0 ? Length(p, target) : ends();
}

double Nearest(const DPoint& p, const DPoint& a, const DPoint& b)
{
    return Length(p, ClosestPointOnSegment(a, b, p));
}

} // namespace

CorridorFunnel CorridorFunnel::At(const DPoint& p, std::int32_t at)
{
    CorridorFunnel funnel;
    funnel.apex = funnel.left = funnel.right = p;
    funnel.leftAt = funnel.rightAt = at;
    return funnel;
}

CorridorFunnel::Step CorridorFunnel::Narrow(const DPoint& l, const DPoint& r, std::int32_t at)
{
    // A right end left of the right side narrows the funnel, unless it passes the left side.
    if (CrossD(apex, right, r) >= 0.0) {
        if (Same(apex, right) || CrossD(apex, left, r) < 0.0) {
            right = r;
            rightAt = at;
        } else {
            toApex += Length(apex, left);
            apex = right = left;
            rightAt = leftAt;
            return Step::Bent;
        }
    }
    if (CrossD(apex, left, l) <= 0.0) {
        if (Same(apex, left) || CrossD(apex, right, l) > 0.0) {
            left = l;
            leftAt = at;
        } else {
            toApex += Length(apex, right);
            apex = left = right;
            leftAt = rightAt;
            return Step::Bent;
        }
    }
    return Step::Narrowed;
}

double CorridorFunnel::ToGoal(const DPoint& l, const DPoint& r, const DPoint& goal, double* toPortal) const
{
    // The portal's points between the two sides are seen from the apex; those beyond a side are
    // reached round that side's end. A portal that narrowed both sides is seen whole.
    double t0 = 0.0, t1 = 1.0;
    if (!Same(left, l) && !Same(apex, left)) {
        const double c0 = CrossD(apex, left, l), c1 = CrossD(apex, left, r);
        if (c0 > 0.0 && c1 <= 0.0)
            t0 = c0 / (c0 - c1);
    }
    if (!Same(right, r) && !Same(apex, right)) {
        const double c0 = CrossD(apex, right, l), c1 = CrossD(apex, right, r);
        if (c1 < 0.0 && c0 >= 0.0)
            t1 = c0 / (c0 - c1);
    }
    t0 = std::clamp(t0, 0.0, 1.0);
    t1 = std::clamp(t1, t0, 1.0);
    const DPoint a = Along(l, r, t0), b = Along(l, r, t1);
    double toGoal = toApex + Via(apex, a, b, goal);
    double near = toPortal != nullptr ? toApex + Nearest(apex, a, b) : 0.0;
    if (t0 > 0.0) {
        const double bend = toApex + Length(apex, left);
        toGoal = std::min(toGoal, bend + Via(left, l, a, goal));
        if (toPortal != nullptr)
            near = std::min(near, bend + Nearest(left, l, a));
    }
    if (t1 < 1.0) {
        const double bend = toApex + Length(apex, right);
        toGoal = std::min(toGoal, bend + Via(right, b, r, goal));
        if (toPortal != nullptr)
            near = std::min(near, bend + Nearest(right, b, r));
    }
    if (toPortal != nullptr)
        *toPortal = near;
    return toGoal;
}

} // namespace GAME::Nav
