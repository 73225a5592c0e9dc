#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "terrain/grid/Array3D.h"

namespace GAME {

// The fading of a grid's lattice walls that stand between the eye and the player: one opacity per
// lattice point (1 is opaque). Each update lets every wall recover a little, then fades the walls
// reached from the player's cell along connected walls, towards the eye, and lets each corner
// post take the faintest of the walls beside it.
//
// Threads: the main thread, with its grid.
class GAME_API GridWallFading {
public:
    // Opacity gained per millisecond; a fading wall loses twice that.
    static constexpr float kRecoveryPerMillisecond = 0.0025f;

    // Matches a lattice of that size, all opaque.
    void Resize(int latticeX, int floors, int latticeZ);
    // Turns with the lattice (Array3D::Rotate).
    void Rotate();
    // Every point opaque again.
    void Clear() { opacity_.Fill(1.0f); }
    float GetOpacity(int i, int y, int k) const { return opacity_.At(i, y, k); }

    // from (the eye) and to (the focus) in the grid's region; spacing of the cells.
    void Update(const Array3D<signed char>& lattice, const Vec3& spacing, float minOpacity, const Vec3& from,
                const Vec3& to, float elapsedMilliseconds);

private:
    struct Walk;

    Array3D<float> opacity_;
    Array3D<unsigned char> visited_;
};

} // namespace GAME
