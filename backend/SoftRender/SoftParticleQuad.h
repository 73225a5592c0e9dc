#pragma once

#include <cmath>

namespace GAME {

// The particle form's corner of a camera-facing quad. Each vertex carries its particle's centre,
// its corner (0 or 1 on each side), an axis with the stretch value, and rotation (radians), size
// and speed. The camera's right and up are the object-to-clip matrix's first two rows, so the
// quad faces the camera whatever the matrix holds.
//
// The quad's long side follows the axis as the screen sees it (the camera's up where the axis
// points at the camera), turned by the rotation; it is size + stretch x speed long and size wide,
// centred on the particle. Texture coordinates are (corner x, 1 - corner y), so that the texture
// stands upright along the axis. Stateless; any thread.
struct SoftParticleQuad {
    // `objectToClip` row-major; `axis` x, y, z and stretch; `transform` rotation, size, speed.
    static void Corner(const float (&objectToClip)[16], const float* centre, const float* corner, const float* axis,
                       const float* transform, float (&position)[3], float (&uv)[2])
    {
        float right[3] = {objectToClip[0], objectToClip[1], objectToClip[2]};
        float up[3] = {objectToClip[4], objectToClip[5], objectToClip[6]};
        Normalise(right, 1.0f, 0.0f, 0.0f);
        Normalise(up, 0.0f, 1.0f, 0.0f);
        // The axis on the screen, as a direction among right and up.
        float ax = axis[0] * right[0] + axis[1] * right[1] + axis[2] * right[2];
        float ay = axis[0] * up[0] + axis[1] * up[1] + axis[2] * up[2];
        const float length = std::sqrt(ax * ax + ay * ay);
        if (!(length > 1e-6f)) {
            ax = 0.0f;
            ay = 1.0f;
        } else {
            ax /= length;
            ay /= length;
        }
        const float c = std::cos(transform[0]);
        const float s = std::sin(transform[0]);
        const float ux = ax * c - ay * s;
        const float uy = ax * s + ay * c;
        const float along = (corner[1] - 0.5f) * (transform[1] + axis[3] * transform[2]);
        const float across = (corner[0] - 0.5f) * transform[1];
        for (int k = 0; k < 3; ++k) {
            const float alongAxis = ux * right[k] + uy * up[k];
            const float side = uy * right[k] - ux * up[k];
            position[k] = centre[k] + along * alongAxis + across * side;
        }
        uv[0] = corner[0];
        uv[1] = 1.0f - corner[1];
    }

private:
    static void Normalise(float (&v)[3], float x, float y, float z)
    {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(length > 1e-12f) || !std::isfinite(length)) {
            v[0] = x;
            v[1] = y;
            v[2] = z;
            return;
        }
        for (float& value : v)
            value /= length;
    }
};

} // namespace GAME
