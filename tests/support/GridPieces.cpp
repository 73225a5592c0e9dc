#include "support/GridPieces.h"

#include "support/CollisionMeshData.h"
#include "support/GridFixture.h"
#include "support/MeshFiles.h"

#include <cstdint>
#include <map>

namespace GAME::TestSupport {
namespace {

// Adds the triangle wound so that its normal, (b - a) x (c - a), points along `out`.
void AddFace(CollisionMeshData& mesh, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& out)
{
    const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
    const bool along = Dot(Cross(b - a, c - a), out) >= 0.0f;
    mesh.vertices.push_back(a);
    mesh.vertices.push_back(along ? b : c);
    mesh.vertices.push_back(along ? c : b);
    PhysicsMesh::Face face;
    face.vertices[0] = first;
    face.vertices[1] = first + 1;
    face.vertices[2] = first + 2;
    mesh.faces.push_back(face);
}

void AddQuad(CollisionMeshData& mesh, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& out)
{
    AddFace(mesh, a, b, c, out);
    AddFace(mesh, a, c, d, out);
}

void AddSlab(CollisionMeshData& mesh, const GridSlab& slab)
{
    const int squares = slab.squares > 0 ? slab.squares : 1;
    const auto at = [&](int i, int k) {
        const float u = float(i) / float(squares);
        const float v = float(k) / float(squares);
        return Vec3(slab.x0 + (slab.x1 - slab.x0) * u, slab.top + slab.rise * u, slab.z0 + (slab.z1 - slab.z0) * v);
    };
    // Which way the faces face: out of the slab, or into it.
    const float out = slab.inward ? -1.0f : 1.0f;
    const Vec3 up(0.0f, out, 0.0f);
    for (int k = 0; k < squares; ++k)
        for (int i = 0; i < squares; ++i)
            AddQuad(mesh, at(i, k), at(i + 1, k), at(i + 1, k + 1), at(i, k + 1), up);
    if (!slab.sides)
        return;
    const float low = slab.top;
    const float high = slab.top + slab.rise;
    const float b = slab.bottom;
    AddQuad(mesh, Vec3(slab.x0, b, slab.z0), Vec3(slab.x0, low, slab.z0), Vec3(slab.x0, low, slab.z1),
            Vec3(slab.x0, b, slab.z1), Vec3(-out, 0.0f, 0.0f));
    AddQuad(mesh, Vec3(slab.x1, b, slab.z0), Vec3(slab.x1, high, slab.z0), Vec3(slab.x1, high, slab.z1),
            Vec3(slab.x1, b, slab.z1), Vec3(out, 0.0f, 0.0f));
    AddQuad(mesh, Vec3(slab.x0, b, slab.z0), Vec3(slab.x0, low, slab.z0), Vec3(slab.x1, high, slab.z0),
            Vec3(slab.x1, b, slab.z0), Vec3(0.0f, 0.0f, -out));
    AddQuad(mesh, Vec3(slab.x0, b, slab.z1), Vec3(slab.x0, low, slab.z1), Vec3(slab.x1, high, slab.z1),
            Vec3(slab.x1, b, slab.z1), Vec3(0.0f, 0.0f, out));
}

} // namespace

GridPieceShape GridFloor(float height)
{
    return {GridSlab::Whole(height)};
}

GridPieceShape GridBlock(float height)
{
    GridSlab block = GridSlab::Whole(height);
    block.sides = true;
    return {block};
}

GridPieceShape GridFloorAndKerb(float floor, float high)
{
    GridSlab kerb;
    kerb.x0 = 0.2f;
    kerb.top = floor + high;
    kerb.sides = true;
    kerb.bottom = floor;
    return {GridSlab::Whole(floor), kerb};
}

std::string GridPieceFile(const GridPieceShape& shape)
{
    CollisionMeshData mesh;
    for (const GridSlab& slab : shape)
        AddSlab(mesh, slab);
    mesh.BuildTree(8);
    MeshFileBuilder file = MakeSquareMesh();
    file.physics = mesh.Serialize(2);
    return file.Build();
}

std::vector<std::pair<std::string, std::string>> GridPieceData(const std::vector<GridPieceShape>& pieces,
                                                               const std::vector<GridPieceSystem>& others)
{
    std::vector<std::pair<std::string, std::string>> files;
    const auto path = [](std::size_t piece) { return "meshes/grid/piece" + std::to_string(piece) + ".msh"; };
    std::map<std::string, GridRecord> records;
    GridRecord& record = records["records/underground/crypt/crypt.dbr"];
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        files.emplace_back(path(i), GridPieceFile(pieces[i]));
        record["feature"].push_back(path(i));
    }
    for (const GridPieceSystem& other : others) {
        GridRecord& features = records[other.record];
        for (const int piece : other.features)
            features["feature"].push_back(path(std::size_t(piece)));
    }
    std::vector<std::pair<std::string, std::string>> data = GridData(records);
    data.insert(data.end(), files.begin(), files.end());
    return data;
}

} // namespace GAME::TestSupport
