#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace GAME {

// A box of X by Y by Z values, x fastest: element (x, y, z) sits at (Y * z + y) * X + x. Y counts
// floors; resizing and turning keep what stays inside. Plain value, one thread at a time.
template <class T>
class Array3D {
public:
    Array3D() = default;
    Array3D(int dimX, int dimY, int dimZ) : data_(Count(dimX, dimY, dimZ)), dimX_(dimX), dimY_(dimY), dimZ_(dimZ) {}

    int GetDimX() const { return dimX_; }
    int GetDimY() const { return dimY_; }
    int GetDimZ() const { return dimZ_; }
    bool Contains(int x, int y, int z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < dimX_ && y < dimY_ && z < dimZ_;
    }
    T& At(int x, int y, int z) { return data_[Index(x, y, z)]; }
    const T& At(int x, int y, int z) const { return data_[Index(x, y, z)]; }
    std::vector<T>& Values() { return data_; }
    const std::vector<T>& Values() const { return data_; }

    void Fill(const T& value) { data_.assign(data_.size(), value); }

    // Keeps each value whose place still exists; the rest take `fill`. When the floors grow, the
    // old floors move up and the new ones appear at the bottom.
    void Resize(int dimX, int dimY, int dimZ, const T& fill)
    {
        Array3D resized(dimX, dimY, dimZ);
        if (resized.data_.empty() || data_.empty()) {
            resized.Fill(fill);
            *this = std::move(resized);
            return;
        }
        const int lift = dimY > dimY_ ? dimY - dimY_ : 0;
        for (int z = 0; z < dimZ; ++z)
            for (int y = 0; y < dimY; ++y)
                for (int x = 0; x < dimX; ++x) {
                    const int from = y - lift;
                    resized.At(x, y, z) = Contains(x, from, z) ? std::move(At(x, from, z)) : fill;
                }
        *this = std::move(resized);
    }

    // A quarter turn about Y: (x, y, z) moves to (z, y, X - 1 - x), and X and Z swap.
    void Rotate()
    {
        Array3D turned(dimZ_, dimY_, dimX_);
        for (int z = 0; z < dimZ_ && !data_.empty(); ++z)
            for (int y = 0; y < dimY_; ++y)
                for (int x = 0; x < dimX_; ++x)
                    turned.At(z, y, dimX_ - 1 - x) = std::move(At(x, y, z));
        *this = std::move(turned);
    }

private:
    static std::size_t Count(int x, int y, int z)
    {
        return x > 0 && y > 0 && z > 0 ? std::size_t(x) * std::size_t(y) * std::size_t(z) : 0;
    }
    std::size_t Index(int x, int y, int z) const
    {
        return (std::size_t(dimY_) * std::size_t(z) + std::size_t(y)) * std::size_t(dimX_) + std::size_t(x);
    }

    std::vector<T> data_;
    int dimX_ = 0;
    int dimY_ = 0;
    int dimZ_ = 0;
};

} // namespace GAME
