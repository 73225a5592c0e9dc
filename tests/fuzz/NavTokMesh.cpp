// Arbitrary bytes as the path-finding layer's binary ground ("tok"): reading checks every count,
// index, link and obstacle; a ground it accepts writes back the same bytes and answers collision
// and path queries for a shape.
#include "entities/pathing/StringOutputStream.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iNavEngine.h"
#include "entities/pathing/library/iPath.h"
#include "entities/pathing/library/iShape.h"

#include "NavEngine.h"
#include "support/QuietNavErrors.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::QuietNavErrors errors;
    static GAME::iNavEngine* engine = GAME::Nav::MakeNavEngine(&errors);
    static const std::int32_t octagon[16] = {20, 40, 40, 20, 40, -20, 20, -40, -20, -40, -40, -20, -40, 20, -20, 40};
    static GAME::iShape* shape = engine->NewShape(8, octagon);
    GAME::iGroundMesh* mesh = engine->LoadMesh("tok", reinterpret_cast<const char*>(data), size);
    if (mesh == nullptr)
        return 0;
    GAME::StringOutputStream out;
    mesh->SaveGround("tok", out);
    if (out.Bytes().size() != size || std::memcmp(out.Bytes().data(), data, size) != 0)
        std::abort();
    // Large grounds are only read: their preprocessing would take the run's time.
    if (mesh->GetNumFaces() <= 64) {
        mesh->GenerateCollisionPreprocessing(shape);
        mesh->GeneratePathPreprocessing(shape);
        const GAME::NavPosition a = mesh->PositionNear3D(60, 60, 0, 100000, 100000);
        const GAME::NavPosition b = mesh->PositionNear3D(250, 250, 0, 100000, 100000);
        if (a.IsValid() && b.IsValid()) {
            mesh->CollidesAt(shape, nullptr, a);
            if (GAME::iPath* path = mesh->ShortestPath(shape, nullptr, a, b, nullptr))
                path->Release();
        }
    }
    mesh->Release();
    return 0;
}
