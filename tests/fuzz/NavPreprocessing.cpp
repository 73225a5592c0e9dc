// Arbitrary bytes as the path-finding layer's path preprocessing of a shape on a small ground:
// reading checks every count, fraction and closer, and what it accepts steers a path search that
// stays within the ground.
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/StringOutputStream.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iNavEngine.h"
#include "entities/pathing/library/iPath.h"
#include "entities/pathing/library/iShape.h"

#include "NavEngine.h"
#include "support/QuietNavErrors.h"
#include "support/PathMeshFaces.h"

#include <cstdint>
#include <string>

namespace {

// A 4 by 4 room with a pillar, its ground and the shape's collision preprocessing.
struct Setup {
    GAME::QuietNavErrors errors;
    GAME::iNavEngine* engine = GAME::Nav::MakeNavEngine(&errors);
    GAME::iShape* shape = nullptr;
    std::string ground;
    std::string collision;

    Setup()
    {
        const std::int32_t octagon[16] = {20, 40, 40, 20, 40, -20, 20, -40, -20, -40, -40, -20, -40, 20, -20, 40};
        shape = engine->NewShape(8, octagon);
        GAME::TestSupport::PathMeshFaces faces;
        faces.AddGrid(0, 0, 4, 4, [](float, float) { return 0.0f; }, [](int x, int z) { return !(x == 2 && z == 2); });
        faces.Connect();
        const std::string xml = GAME::PathMesh::WriteFaces(faces.Faces(), 1);
        GAME::iGroundMesh* mesh = engine->LoadMesh("xml", xml.data(), xml.size());
        GAME::StringOutputStream tok, pre;
        mesh->SaveGround("tok", tok);
        mesh->GenerateCollisionPreprocessing(shape);
        mesh->SaveCollisionPreprocessing(shape, pre);
        ground = tok.Bytes();
        collision = pre.Bytes();
        mesh->Release();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    GAME::iGroundMesh* mesh = setup.engine->LoadMesh("tok", setup.ground.data(), setup.ground.size());
    mesh->LoadCollisionPreprocessing(setup.shape, setup.collision.data(), setup.collision.size());
    if (mesh->LoadPathPreprocessing(setup.shape, reinterpret_cast<const char*>(data), size)) {
        const GAME::NavPosition a = mesh->PositionAt3D(60, 60, 10);
        const GAME::NavPosition b = mesh->PositionAt3D(340, 340, 10);
        if (GAME::iPath* path = mesh->ShortestPath(setup.shape, nullptr, a, b, nullptr))
            path->Release();
    }
    mesh->Release();
    return 0;
}
