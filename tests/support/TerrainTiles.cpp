#include "support/TerrainTiles.h"

#include "core/math/ABBox.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainObject.h"
#include "terrain/TerrainPlug.h"

#include "support/MeshFiles.h"

#include <vector>

namespace GAME::TestSupport {

std::string SquareOutlineTileMesh(float halfSide)
{
    MeshFileBuilder mesh;
    for (int i = 0; i < 3; ++i)
        mesh.AddVertex({0, 0, 0});
    mesh.indices = {0, 1, 2};
    mesh.faceSets.push_back({0, 0, 1, 0, ABBox({0, 0, 0}, {0, 0, 0}), {}});
    mesh.AddPlainMaterial();
    const float h = halfSide;
    mesh.contours = {{{{-h, 0, -h}, {0, 1, 0}}, {{h, 0, -h}, {0, 1, 0}}, {{h, 0, h}, {0, 1, 0}}, {{-h, 0, h}, {0, 1, 0}}}};
    mesh.bounds = std::pair{Vec3(-h, 0, -h), Vec3(h, 1, h)};
    return mesh.Build();
}

double PlugArea(const TerrainBase& terrain)
{
    std::vector<TerrainObject*> objects;
    terrain.GetAllObjects(objects);
    double area = 0.0;
    for (const TerrainObject* object : objects) {
        if (!object->IsA(TerrainPlug::classInfo))
            continue;
        for (const TerrainPlug::Triangle& t : static_cast<const TerrainPlug*>(object)->GetTriangles()) {
            const TerrainPlug::Vertex& a = t.corners[0];
            const TerrainPlug::Vertex& b = t.corners[1];
            const TerrainPlug::Vertex& c = t.corners[2];
            area += 0.5 * ((double(b.x) - a.x) * (double(c.z) - a.z) - (double(c.x) - a.x) * (double(b.z) - a.z));
        }
    }
    return area;
}

} // namespace GAME::TestSupport
