#pragma once

namespace GAME {

// The four samples around a point of a grid of numX by numY samples (the far ones held at the
// last row and column) and the point's fractions between them, for the terrains' bilinear
// queries. Points outside the grid are held to its edge. Plain value.
struct TerrainSampleCell {
    unsigned int x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    float fx = 0.0f, fz = 0.0f;

    // A coordinate held to [0, last]; NaN gives 0.
    static float Clamp(float value, float last)
    {
        if (!(value > 0.0f))
            return 0.0f;
        return value > last ? last : value;
    }

    // numX and numY are at least 1.
    static TerrainSampleCell Around(float x, float z, unsigned int numX, unsigned int numY)
    {
        x = Clamp(x, float(numX - 1));
        z = Clamp(z, float(numY - 1));
        TerrainSampleCell cell;
        cell.x0 = unsigned(x);
        cell.z0 = unsigned(z);
        cell.x1 = cell.x0 + 1 < numX ? cell.x0 + 1 : cell.x0;
        cell.z1 = cell.z0 + 1 < numY ? cell.z0 + 1 : cell.z0;
        cell.fx = x - float(cell.x0);
        cell.fz = z - float(cell.z0);
        return cell;
    }
};

} // namespace GAME
