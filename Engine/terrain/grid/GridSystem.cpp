/*
 * Holds the record that dresses an indoor grid and picks wall meshes for its cells. Load first
 * releases any meshes already held. It then reads the cell spacing and the lowest wall opacity,
 * and loads a base and a mid mesh for each entry of kPieces into wallPieces_, together with that
 * entry's code. It also appends every feature mesh that loads. PreLoad queues these meshes with
 * the resource loader, and GetMeshForCell matches a cell's pattern against the stored codes.
 * ReleaseMeshes hands every mesh back to the graphics engine, both on a reload and on destruction.
 */
#include "terrain/grid/GridSystem.h"

#include "core/Engine.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/mesh/GraphicsMesh.h"

namespace GAME {

GAME_DEFINE_CLASS(GridSystem, Object)

const Vec3 GridSystem::defaultCellSpacing(8.0f, 8.0f, 8.0f);

namespace {

struct PieceKeys {
    const char* base;
    const char* mid;
    unsigned char code;
};

// Entries A to O. The mid key of D is spelled with two D: records are written against it.
constexpr PieceKeys kPieces[GridSystem::kNumWallPieces] = {
    {"wallPieceBaseA", "wallPieceMidA", 145}, {"wallPieceBaseB", "wallPieceMidB", 179},
    {"wallPieceBaseC", "wallPieceMidC", 245}, {"wallPieceBaseD", "wallPieceMidDD", 247},
    {"wallPieceBaseE", "wallPieceMidE", 160}, {"wallPieceBaseF", "wallPieceMidF", 128},
    {"wallPieceBaseG", "wallPieceMidG", 192}, {"wallPieceBaseH", "wallPieceMidH", 224},
    {"wallPieceBaseI", "wallPieceMidI", 0},   {"wallPieceBaseJ", "wallPieceMidJ", 177},
    {"wallPieceBaseK", "wallPieceMidK", 241}, {"wallPieceBaseL", "wallPieceMidL", 209},
    {"wallPieceBaseM", "wallPieceMidM", 243}, {"wallPieceBaseN", "wallPieceMidN", 255},
    {"wallPieceBaseO", "wallPieceMidO", 240},
};

// Only the character '1' counts as set; '0', a space or any other character counts as clear.
bool IsSet(char c)
{
    return c == '1';
}

} // namespace

GridSystem::~GridSystem()
{
    ReleaseMeshes();
}

void GridSystem::ReleaseMeshes()
{
    // Without an engine or graphics engine nothing is unloaded, but the lists below are still
    // emptied, so no pointer survives either way.
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics != nullptr) {
        for (const WallPiece& piece : wallPieces_) {
            graphics->UnloadMesh(piece.baseMesh);
            graphics->UnloadMesh(piece.midMesh);
        }
        for (const GraphicsMesh* mesh : features_)
            graphics->UnloadMesh(mesh);
    }
    wallPieces_.clear();
    features_.clear();
}

void GridSystem::Load(const LoadTable& table)
{
    Object::Load(table);
    // A record loaded again replaces its meshes rather than leaking the first ones.
    ReleaseMeshes();
    // Resizing after ReleaseMeshes gives exactly kNumWallPieces entries, each filled in the loop
    // below in the same order as kPieces.
    wallPieces_.resize(kNumWallPieces);
    // The fallbacks of 8 match defaultCellSpacing, so a record without these fields keeps the
    // spacing the constructor gave.
    cellSpacing_.x = table.GetFloat("cellSpacingX", 8.0f);
    cellSpacing_.y = table.GetFloat("cellSpacingY", 8.0f);
    cellSpacing_.z = table.GetFloat("cellSpacingZ", 8.0f);
    for (int i = 0; i < kNumWallPieces; ++i) {
        wallPieces_[std::size_t(i)].baseMesh = table.LoadMesh(kPieces[i].base, 0);
        wallPieces_[std::size_t(i)].midMesh = table.LoadMesh(kPieces[i].mid, 0);
        wallPieces_[std::size_t(i)].code = kPieces[i].code;
    }
    // A feature that cannot be loaded is left out: the ones after it move down one number.
    const unsigned int count = table.GetNumElementsForField("feature");
    for (unsigned int i = 0; i < count; ++i) {
        if (const GraphicsMesh* mesh = table.LoadMesh("feature", i))
            features_.push_back(mesh);
    }
    minWallOpacity_ = table.GetFloat("minWallOpacity", 0.0f);
}

void GridSystem::PreLoad()
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader == nullptr)
        return;
    const auto enqueue = [loader](const GraphicsMesh* mesh) {
        if (mesh != nullptr)
            loader->EnqueueResource(mesh, RESOURCE_PRIORITY_HIGH, true);
    };
    for (const WallPiece& piece : wallPieces_) {
        enqueue(piece.baseMesh);
        enqueue(piece.midMesh);
    }
    for (const GraphicsMesh* mesh : features_)
        enqueue(mesh);
}

const std::string& GridSystem::GetFeatureName(unsigned int index) const
{
    return features_[index]->GetFileName();
}

// Tries the four turns in order and builds an 8-bit code for each from the pattern read starting
// at corner r. Corner n lands in bit 7 - n and edge n in bit 3 - n. For example, at r = 0 corners
// "1100" and edges "1000" give 0x80 | 0x40 | 0x08 = 200. The first stored code that matches ends
// the search.
const GraphicsMesh* GridSystem::GetMeshForCell(const char* corners, const char* edges, bool base, int& rotation) const
{
    rotation = 0;
    for (int r = 0; r < 4; ++r) {
        unsigned int code = 0;
        for (int n = 0; n < 4; ++n) {
            if (IsSet(corners[(r + n) % 4]))
                code |= 0x80u >> n;
            if (IsSet(edges[(r + n) % 4]))
                code |= 0x08u >> n;
        }
        for (const WallPiece& piece : wallPieces_) {
            if (piece.code != code)
                continue;
            // The pattern was read starting r corners on, so turning back needs (4 - r) % 4
            // quarter turns: a match at r = 1 gives 3, and one at r = 0 gives 0.
            rotation = (4 - r) % 4;
            return base ? piece.baseMesh : piece.midMesh;
        }
    }
    return nullptr;
}

} // namespace GAME
