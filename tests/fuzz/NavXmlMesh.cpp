// Arbitrary bytes as the path-finding layer's XML ground: reading checks every count, index and
// link, and a ground it accepts answers placements.
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iNavEngine.h"

#include "NavEngine.h"
#include "support/QuietNavErrors.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::QuietNavErrors errors;
    static GAME::iNavEngine* engine = GAME::Nav::MakeNavEngine(&errors);
    GAME::iGroundMesh* mesh = engine->LoadMesh("xml", reinterpret_cast<const char*>(data), size);
    if (mesh == nullptr)
        return 0;
    for (int cell = 0; cell < mesh->GetNumFaces() && cell < 8; ++cell)
        mesh->GetUserData(cell);
    mesh->PositionAt3D(50, 50, 1000);
    mesh->PositionNear3D(0, 0, 0, 500, 500);
    mesh->Release();
    return 0;
}
