#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Mat3.h"
#include "core/math/Vec3.h"

#include <array>

namespace GAME {

// A general 4x4 matrix, row-major: element (row, column) at row * 4 + column, acting on column
// vectors. Default-constructs to the identity. Plain value, any thread.
struct GAME_API Mat4 {
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    static Mat4 Identity() { return {}; }

    // The matrix of a frame: (p, 1) maps to (the frame applied to p, 1).
    static Mat4 FromCoords(const Coords& c)
    {
        Mat4 r;
        const Vec3* columns[4] = {&c.xAxis, &c.yAxis, &c.zAxis, &c.origin};
        for (int column = 0; column < 4; ++column) {
            r.At(0, column) = columns[column]->x;
            r.At(1, column) = columns[column]->y;
            r.At(2, column) = columns[column]->z;
        }
        return r;
    }

    float& At(int row, int column) { return m[row * 4 + column]; }
    float At(int row, int column) const { return m[row * 4 + column]; }

    bool operator==(const Mat4& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }

    Mat4 operator*(const Mat4& b) const
    {
        Mat4 r;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += At(row, k) * b.At(k, column);
                r.At(row, column) = sum;
            }
        return r;
    }

    // M (p, 1) with x, y and z divided by its w.
    Vec3 TransformPoint(const Vec3& p) const
    {
        const std::array<float, 4> v = TransformVec4({p.x, p.y, p.z, 1.0f});
        const float k = 1.0f / v[3];
        return {v[0] * k, v[1] * k, v[2] * k};
    }

    std::array<float, 4> TransformVec4(const std::array<float, 4>& v) const
    {
        std::array<float, 4> r{};
        for (int row = 0; row < 4; ++row)
            r[row] = At(row, 0) * v[0] + At(row, 1) * v[1] + At(row, 2) * v[2] + At(row, 3) * v[3];
        return r;
    }

    Mat4 GetTranspose() const
    {
        Mat4 r;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                r.At(column, row) = At(row, column);
        return r;
    }

    // The 3x3 matrix left when one row and one column are taken out.
    Mat3 GetMinor(int skipRow, int skipColumn) const
    {
        Mat3 r;
        int out = 0;
        for (int row = 0; row < 4; ++row) {
            if (row == skipRow)
                continue;
            for (int column = 0; column < 4; ++column)
                if (column != skipColumn)
                    r.m[out++] = At(row, column);
        }
        return r;
    }

    // Expansion along row 0.
    float GetDeterminant() const
    {
        float det = 0.0f;
        float sign = 1.0f;
        for (int column = 0; column < 4; ++column, sign = -sign)
            det += sign * At(0, column) * GetMinor(0, column).GetDeterminant();
        return det;
    }

    // The transposed matrix of signed minors.
    Mat4 GetAdjugate() const
    {
        Mat4 r;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                const float sign = ((row + column) & 1) ? -1.0f : 1.0f;
                r.At(column, row) = sign * GetMinor(row, column).GetDeterminant();
            }
        return r;
    }

    // Callers pass invertible matrices: a singular one is not detected.
    Mat4 GetInverse() const
    {
        Mat4 r = GetAdjugate();
        const float k = 1.0f / GetDeterminant();
        for (float& value : r.m)
            value *= k;
        return r;
    }
};

static_assert(sizeof(Mat4) == 64);

} // namespace GAME
