#include "terrain/grid/GridWallFading.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace GAME {

namespace {

// floor(value) as an int, held well inside the int range (points that far out are off the grid).
int FloorToInt(float value)
{
    const double f = std::floor(double(value));
    if (!(f > -1e9))
        return -1000000000;
    return f < 1e9 ? int(f) : 1000000000;
}

struct Point {
    int i;
    int k;
};

} // namespace

// One flood fill over a floor. Walls are followed with an explicit stack (a long wall run would
// otherwise recurse once a segment); points are taken in the order a depth-first recursion would
// take them, so the outcome does not depend on how deep the walls go.
struct GridWallFading::Walk {
    const Array3D<signed char>& lattice;
    Array3D<float>& opacity;
    Array3D<unsigned char>& visited;
    const Vec3& spacing;
    float minOpacity;
    Vec3 from;
    Vec3 to;
    int y;
    float amount;
    int maxI;
    int maxK;

    signed char L(int i, int k) const
    {
        return i >= 0 && k >= 0 && i <= maxI && k <= maxK ? lattice.At(i, y, k) : 0;
    }

    void Run(int i, int k)
    {
        std::vector<Point> stack{{i, k}};
        Point next[6];
        while (!stack.empty()) {
            const Point p = stack.back();
            stack.pop_back();
            const int count = Visit(p.i, p.k, next);
            // Pushed in reverse so that the first continuation is taken first.
            for (int n = count - 1; n >= 0; --n)
                stack.push_back(next[n]);
        }
    }

    // Fades the point when it is a wall with both ends set; gives its continuations in order.
    int Visit(int i, int k, Point* next)
    {
        if (i < 0 || y < 0 || k < 0 || i > maxI || y >= lattice.GetDimY() || k > maxK)
            return 0;
        unsigned char& mark = visited.At(i, y, k);
        if (mark != 0)
            return 0;
        mark = 1;
        const bool alongZ = (k & 1) != 0;
        if (L(i, k) == 0)
            return 0;
        if (alongZ ? (L(i, k - 1) == 0 || L(i, k + 1) == 0) : (L(i - 1, k) == 0 || L(i + 1, k) == 0))
            return 0;
        float& value = opacity.At(i, y, k);
        value = std::max(value - amount, minOpacity);

        // In (u, v) terms: u along the segment, v across it.
        const int u = alongZ ? k : i;
        const int v = alongZ ? i : k;
        const int maxV = alongZ ? maxI : maxK;
        const auto at = [&](int du, int dv) { return alongZ ? L(v + dv, u + du) != 0 : L(u + du, v + dv) != 0; };
        const bool minusSide = v >= 2;
        const bool plusSide = v < maxV - 1;
        const bool lowMinus = minusSide && at(-1, -1) && at(-1, -2);
        const bool lowPlus = plusSide && at(-1, 1) && at(-1, 2);
        const bool highMinus = minusSide && at(1, -1) && at(1, -2);
        const bool highPlus = plusSide && at(1, 1) && at(1, 2);
        const bool parallelMinus = minusSide && at(0, -2);
        const bool parallelPlus = plusSide && at(0, 2);

        const auto point = [alongZ](int pu, int pv) { return alongZ ? Point{pv, pu} : Point{pu, pv}; };
        int count = 0;
        if ((!lowMinus || (parallelMinus && highMinus)) && (!lowPlus || (parallelPlus && highPlus)))
            next[count++] = point(u - 2, v);
        if ((!highMinus || (parallelMinus && lowMinus)) && (!highPlus || (parallelPlus && lowPlus)))
            next[count++] = point(u + 2, v);

        // Into the crossing walls, only where they lie between the eye and the focus along u.
        const float half = (alongZ ? spacing.z : spacing.x) * 0.5f;
        const float eye = alongZ ? from.z : from.x;
        const float focus = alongZ ? to.z : to.x;
        const auto between = [&](int pu) {
            const float p = float(pu) * half;
            return (p < eye) != (p < focus);
        };
        const auto side = [&](int dv, int du) {
            const Point p = point(u + du, v + dv);
            if (L(p.i, p.k) != 0 && between(u + du))
                next[count++] = p;
        };
        if (v > 0) {
            side(-1, -1);
            side(-1, 1);
        }
        if (v < maxV) {
            side(1, -1);
            side(1, 1);
        }
        return count;
    }
};

void GridWallFading::Resize(int latticeX, int floors, int latticeZ)
{
    opacity_.Resize(latticeX, floors, latticeZ, 1.0f);
    visited_.Resize(latticeX, floors, latticeZ, 1);
    opacity_.Fill(1.0f);
}

void GridWallFading::Rotate()
{
    opacity_.Rotate();
    visited_.Rotate();
}

void GridWallFading::Update(const Array3D<signed char>& lattice, const Vec3& spacing, float minOpacity,
                            const Vec3& from, const Vec3& to, float elapsedMilliseconds)
{
    const int maxI = lattice.GetDimX() - 1;
    const int maxK = lattice.GetDimZ() - 1;
    const int floors = lattice.GetDimY();
    if (maxI < 0 || maxK < 0 || floors <= 0 || opacity_.GetDimX() != lattice.GetDimX())
        return;
    const float step = elapsedMilliseconds * kRecoveryPerMillisecond;
    for (int k = 0; k <= maxK; ++k)
        for (int y = 0; y < floors; ++y)
            for (int i = 0; i <= maxI; ++i) {
                if ((i & 1) != 0 || (k & 1) != 0)
                    opacity_.At(i, y, k) = std::min(opacity_.At(i, y, k) + step, 1.0f);
            }
    visited_.Fill(0);

    const int i0 = 2 * std::clamp(FloorToInt(to.x / spacing.x), -2, maxI) + 1;
    const int y0 = std::clamp(FloorToInt(to.y / spacing.y), -1, floors);
    const int k0 = 2 * std::clamp(FloorToInt(to.z / spacing.z), -2, maxK) + 1;
    const Vec3 d = (from - to).Unit();
    Walk walk{lattice, opacity_, visited_, spacing, minOpacity, from, to, y0, 2.0f * step, maxI, maxK};
    walk.Run(d.x > 0.0f ? i0 + 1 : i0 - 1, k0);
    walk.Run(i0, d.z > 0.0f ? k0 + 1 : k0 - 1);

    for (int k = 0; k <= maxK; k += 2)
        for (int y = 0; y < floors; ++y)
            for (int i = 0; i <= maxI; i += 2) {
                float lowest = 1.0f;
                const Point around[4] = {{i - 1, k}, {i, k - 1}, {i + 1, k}, {i, k + 1}};
                for (const Point& p : around) {
                    if (p.i >= 0 && p.k >= 0 && p.i <= maxI && p.k <= maxK)
                        lowest = std::min(lowest, opacity_.At(p.i, y, p.k));
                }
                opacity_.At(i, y, k) = lowest;
            }
}

} // namespace GAME
