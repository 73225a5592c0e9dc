#pragma once

#include "core/EngineApi.h"
#include "core/math/Quaternion.h"

#include <cmath>

namespace GAME {

// A 3x3 matrix, row-major: element (row, column) at row * 3 + column. Rotations of bones and 2D
// projective maps acting on (u, v, 1). Default-constructs to the identity. Plain value, any thread.
struct GAME_API Mat3 {
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    static Mat3 Identity() { return {}; }

    float& At(int row, int column) { return m[row * 3 + column]; }
    float At(int row, int column) const { return m[row * 3 + column]; }

    bool operator==(const Mat3& o) const
    {
        for (int i = 0; i < 9; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }

    // The rotation matrix R of a unit quaternion.
    static Mat3 FromQuaternion(const Quaternion& q)
    {
        Mat3 r;
        r.m[0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
        r.m[1] = 2.0f * q.x * q.y - 2.0f * q.z * q.w;
        r.m[2] = 2.0f * q.x * q.z + 2.0f * q.y * q.w;
        r.m[3] = 2.0f * q.x * q.y + 2.0f * q.z * q.w;
        r.m[4] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
        r.m[5] = 2.0f * q.y * q.z - 2.0f * q.x * q.w;
        r.m[6] = 2.0f * q.x * q.z - 2.0f * q.y * q.w;
        r.m[7] = 2.0f * q.y * q.z + 2.0f * q.x * q.w;
        r.m[8] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
        return r;
    }

    Mat3 operator*(const Mat3& b) const
    {
        Mat3 r;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                r.At(row, column) = At(row, 0) * b.At(0, column) + At(row, 1) * b.At(1, column)
                    + At(row, 2) * b.At(2, column);
        return r;
    }

    float GetDeterminant() const
    {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
            + m[2] * (m[3] * m[7] - m[4] * m[6]);
    }

    // The identity when the matrix is (nearly) singular: |determinant| below 0.0001.
    Mat3 GetInverse() const
    {
        const float det = GetDeterminant();
        if (!(std::fabs(det) >= 0.0001f))
            return {};
        const float k = 1.0f / det;
        Mat3 r;
        r.m[0] = (m[4] * m[8] - m[5] * m[7]) * k;
        r.m[1] = (m[2] * m[7] - m[1] * m[8]) * k;
        r.m[2] = (m[1] * m[5] - m[2] * m[4]) * k;
        r.m[3] = (m[5] * m[6] - m[3] * m[8]) * k;
        r.m[4] = (m[0] * m[8] - m[2] * m[6]) * k;
        r.m[5] = (m[2] * m[3] - m[0] * m[5]) * k;
        r.m[6] = (m[3] * m[7] - m[4] * m[6]) * k;
        r.m[7] = (m[1] * m[6] - m[0] * m[7]) * k;
        r.m[8] = (m[0] * m[4] - m[1] * m[3]) * k;
        return r;
    }

    // The projective map taking the unit square's corners (0,0), (1,0), (1,1), (0,1) to the quad's
    // points p0..p3, given as x0, y0, x1, y1, x2, y2, x3, y3.
    static Mat3 MakeSquareToQuadMatrix(const float quad[8])
    {
        const float x0 = quad[0], y0 = quad[1], x1 = quad[2], y1 = quad[3];
        const float x2 = quad[4], y2 = quad[5], x3 = quad[6], y3 = quad[7];
        const float sx = x0 - x1 + x2 - x3;
        const float sy = y0 - y1 + y2 - y3;
        Mat3 r;
        if (std::fabs(sx) < 0.0001f && std::fabs(sy) < 0.0001f) {
            r.m[0] = x1 - x0, r.m[1] = x2 - x1, r.m[2] = x0;
            r.m[3] = y1 - y0, r.m[4] = y2 - y1, r.m[5] = y0;
            r.m[6] = 0.0f, r.m[7] = 0.0f, r.m[8] = 1.0f;
            return r;
        }
        const float dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const float k = 1.0f / (dx1 * dy2 - dy1 * dx2);
        const float g = (sx * dy2 - dx2 * sy) * k;
        const float h = (dx1 * sy - dy1 * sx) * k;
        r.m[0] = x1 - x0 + g * x1, r.m[1] = x3 - x0 + h * x3, r.m[2] = x0;
        r.m[3] = y1 - y0 + g * y1, r.m[4] = y3 - y0 + h * y3, r.m[5] = y0;
        r.m[6] = g, r.m[7] = h, r.m[8] = 1.0f;
        return r;
    }

    // The projective map taking the quad's points p0..p3 to the rectangle's corners (x0, y0),
    // (x1, y0), (x1, y1), (x0, y1).
    static Mat3 MakeQuadToRectMatrix(float x0, float y0, float x1, float y1, const float quad[8])
    {
        Mat3 r = MakeSquareToQuadMatrix(quad);
        const float a = 1.0f / (x1 - x0);
        const float b = 1.0f / (y1 - y0);
        for (int row = 0; row < 3; ++row) {
            r.At(row, 0) *= a;
            r.At(row, 1) *= b;
            r.At(row, 2) -= r.At(row, 0) * x0 + r.At(row, 1) * y0;
        }
        return r.GetInverse();
    }
};

static_assert(sizeof(Mat3) == 36);

} // namespace GAME
