#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"

#include <vector>

namespace GAME {

class PhysicsMesh;

// How high the floor of a grid's pieces reaches under a box that came to rest on it and whose
// ground an edit has changed since: the height a terrain's samples would tell, found among the
// pieces' collision faces that face up over the box's plan.
//
// Faces no higher than `resting` hold the box from below. Of the faces over that, only the lowest
// layer (those with no other such face under their middle) can be ground that rose into the box:
// the faces over them are ceilings or the storeys above. A face of that layer counts where it
// reaches into the box, and where it lies wholly over the box only if the box lost its hold (no
// face holds it near where it rested) and the face's piece may have held it: the piece's cell
// changed since the box came to rest, some piece of that cell once reached down to the box's
// heights, and nothing of the piece lies under the box now. That is a floor that rose over the box;
// a plane over a box that still stands on its floor, a storey over it or a pit hanging from the
// storey above that never held it is not.
//
// The work grows as the faces do (each face is compared with the few whose plans share its place),
// not with their square. Plain object, any thread; the pieces' shapes must stay unchanged while it
// is filled.
class GAME_API GridFloorQuery {
public:
    GridFloorQuery(const ABBox& box, float resting);

    // What the caller knows of a piece's cell.
    struct Cell {
        // The cell's piece changed since the box came to rest.
        bool changed = false;
        // How low any piece the cell has held reached (the region's coordinates).
        float lowestEver = 0.0f;
    };

    // Adds the faces of the piece's collision shape (placed in the region by the frame: a turn
    // about Y and a shift) that face up and lie over the box's plan, at any height.
    void AddPiece(const PhysicsMesh& shape, const Coords& frame, const Cell& cell);

    // The highest the counted faces reach (the region's coordinates); -Infinity where no face
    // faces up over the plan.
    float GetHeight() const;

private:
    // A face, and the part of it over the plan: the heights that part spans, its middle and the
    // corners of its plan's box.
    struct Face {
        Vec3 corners[3];
        float low = 0.0f;
        float high = 0.0f;
        Vec3 middle;
        float planLow[2] = {0.0f, 0.0f};
        float planHigh[2] = {0.0f, 0.0f};
        int piece = 0;
    };

    struct Piece {
        Cell cell;
        bool holdsFromBelow = false;
    };

    // Cuts the face to the plan; false when no part of it lies over the plan.
    bool CutToPlan(Face& face) const;
    // For each face over `resting`, whether it lies over another such face.
    std::vector<bool> OverAnother(const std::vector<int>& over) const;

    const ABBox box_;
    const float resting_;
    std::vector<Face> faces_;
    std::vector<Piece> pieces_;
};

} // namespace GAME
