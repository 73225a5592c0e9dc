#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/MathUtil.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <optional>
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
// reaches into the box. Where it lies wholly over the box, it counts only where its piece took the
// place of one that held the box: the piece's cell changed since the box came to rest, the piece
// that stood then held it (a face of it lay under the box about where the box rested), and
// nothing of the new piece lies under the box. That is a floor that rose over the box; a plane
// over a box that still stands on its floor, a storey over it or a pit of the storey above that
// never held it is not, whatever else changed under the box. Where the new piece holds the box
// by a face that reaches into it, its faces over that face (under their middle) and as high or
// higher are taken for a ceiling over it (the plane over a platform), and the floor is the
// height without them; the height with them is told as well, for a box that would still lie deep
// in the piece beside it (a step that rose over part of it). Where what stood in the cell is not
// known, the face counts where no face of any piece lies under the box, however deep, and nothing
// else holds it (NeedsGroundBelow, HoldFromBelow): an edit never leaves a box that rested on a
// floor with nothing under it, nor carries up one that rests on something else.
//
// Each face is compared only with the faces filed in its own bucket of the plan, each filed by
// where it really reaches: for faces of even size the work grows about as the faces do (a long
// thin face that crosses the plan is filed in every bucket along it).
//
// Plain object, any thread; the pieces' shapes must stay unchanged while it is used.
class GAME_API GridFloorQuery {
public:
    GridFloorQuery(const ABBox& box, float resting);

    // What the caller knows of a piece's cell.
    struct Cell {
        // The cell's piece changed since the box came to rest.
        bool changed = false;
        // Whether the piece the cell held when the box came to rest is known; where it is, its
        // shape placed by the frame (null where it held none).
        bool previousKnown = true;
        const PhysicsMesh* previousShape = nullptr;
        Coords previousFrame;
    };

    // Adds the faces of the piece's collision shape (placed in the region by the frame: a turn
    // about Y and a shift) that face up and lie over the box's plan, at any height.
    void AddPiece(const PhysicsMesh& shape, const Coords& frame, const Cell& cell);

    // Whether the height turns on ground under the box that the pieces given do not hold: none of
    // them holds it from below, and what stood in a changed cell is not known.
    bool NeedsGroundBelow() const;
    // Whether the shape (placed by the frame) has a face facing up over the plan lower than
    // `below`: ground of a storey under the pieces given.
    bool HasFaceBelow(const PhysicsMesh& shape, const Coords& frame, float below) const;
    // Something other than the pieces given holds the box: a storey's floor, other ground or an
    // entity under it, or nothing need hold it.
    void HoldFromBelow() { heldFromBelow_ = true; }

    // The highest the counted faces reach (the region's coordinates), -Infinity where no face
    // faces up over the plan: `floor` as told above, `pastCeilings` counting as well the faces
    // set aside as a ceiling over a piece's own face that reaches into the box (it is where a box
    // put on that floor and still deep in the piece beside it belongs: on a step that rose over
    // part of it, not under a ceiling).
    struct Heights {
        float floor = -Infinity;
        float pastCeilings = -Infinity;
    };
    Heights GetHeights() const;

private:
    // The most corners of a face cut to the plan (a triangle cut by four sides gains at most four).
    static constexpr int kMostCorners = 8;

    // A face, and the part of it over the plan: the heights that part spans and its middle.
    struct Face {
        Vec3 corners[3];
        float low = 0.0f;
        float high = 0.0f;
        Vec3 middle;
        int piece = 0;
    };

    struct Piece {
        Cell cell;
        bool holdsFromBelow = false;
        bool reachesInto = false;
        // Whether the piece before held the box, and how low the piece's ceiling over the box
        // reaches, once asked.
        mutable std::optional<bool> tookTheHoldersPlace;
        mutable std::optional<float> ceiling;
    };

    // Calls visit(face) for each face of the shape that faces up and lies over the plan, cut to it,
    // while it returns true.
    template <class Visit>
    void ForEachFaceOverPlan(const PhysicsMesh& shape, const Coords& frame, Visit visit) const;
    // The corners of the part of the face over the plan; how many (none where no part of it is).
    int CutToPlan(const Face& face, Vec3 (&points)[kMostCorners]) const;
    // Measures the part of the face over the plan; false where none of it is.
    bool Measure(Face& face) const;
    // Whether a face lies under the box about where it rested: from as far under its bottom as
    // `resting` lies over it, up to `resting`.
    bool Holds(const Face& face) const;
    // Whether the piece's cell changed from a piece that held the box.
    bool TookTheHoldersPlace(const Piece& piece) const;
    // Whether the piece's faces wholly over the box are a floor that rose over it; `heldFromBelow`:
    // some face of any piece lies under the box.
    bool RoseOver(const Piece& piece, bool heldFromBelow) const;
    class FacesByPlace;
    // How low the faces of the piece wholly over the box reach that lie over a face of the same
    // piece reaching into it (+Infinity where none do); `over` and `layers` as in GetHeights.
    float CeilingOf(int piece, const std::vector<int>& over, const FacesByPlace& layers) const;
    // Whether a face over `resting` reaches into the box.
    bool ReachesInto(const Face& face) const;
    // Buckets along one side of the plan.
    struct Side {
        float low = 0.0f;
        float width = 0.0f;
        int buckets = 1;
        // The bucket of the coordinate; what lies past either end belongs to the bucket at that end.
        int Of(float value) const;
        // Where the bucket begins and ends, each end bucket reaching on without end.
        float From(int bucket) const;
        float To(int bucket) const;
    };

    // The faces over `resting` (`over`, indices of faces_) filed by place, to tell which lie over
    // another of them.
    class FacesByPlace {
    public:
        FacesByPlace(const GridFloorQuery& query, const std::vector<int>& over);
        // Whether the face `k` of `over` lies over another of them under its middle; only over
        // those `other(j)` accepts, where given.
        bool LiesOverAnother(std::uint32_t k) const;
        template <class Other>
        bool LiesOverAnother(std::uint32_t k, Other other) const;

    private:
        const GridFloorQuery::Face& Face(std::uint32_t k) const { return query_.faces_[std::size_t(over_[k])]; }
        float Low(std::uint32_t k) const { return Face(k).low; }

        const GridFloorQuery& query_;
        const std::vector<int>& over_;
        int buckets_ = 1;
        Side xs_;
        Side zs_;
        // Bucket b's faces are filed_[first_[b]] to filed_[first_[b + 1]]; lowest_[b] is how low
        // the lowest of them reaches.
        std::vector<std::uint32_t> first_;
        std::vector<std::uint32_t> filed_;
        std::vector<float> lowest_;
    };

    const ABBox box_;
    const float resting_;
    bool heldFromBelow_ = false;
    std::vector<Face> faces_;
    std::vector<Piece> pieces_;
};

} // namespace GAME
