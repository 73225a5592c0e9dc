#pragma once

#include "NavGeometry.h"

#include <cstdint>

namespace GAME::Nav {

// The funnel of the shortest way through a corridor of faces, grown one portal (the stretch of
// an edge where the way crosses) at a time: the way's last bend (its apex) and how long the way
// is to it, and the two sides the way beyond may not cross without bending. Portals are told
// apart by the face they lead into. A plain value, copied from face to face by the face search.
struct CorridorFunnel {
    enum class Step {
        Narrowed,
        // The portal lies wholly beyond a side: the way bends at that side's end, now the apex,
        // and the portals after the apex's own are to be taken again.
        Bent,
    };

    DPoint apex, left, right;
    double toApex = 0.0;
    std::int32_t leftAt = -1, rightAt = -1;

    // A funnel at the point, the portal of face `at`.
    static CorridorFunnel At(const DPoint& p, std::int32_t at);

    // Takes the portal from `l` to `r` (left and right as the way goes) of face `at`.
    Step Narrow(const DPoint& l, const DPoint& r, std::int32_t at);

    // After the portal from `l` to `r` was taken: the least length of a way from the start
    // through the corridor on to the goal, and when asked for, to the portal.
    double ToGoal(const DPoint& l, const DPoint& r, const DPoint& goal, double* toPortal = nullptr) const;
};

} // namespace GAME::Nav
