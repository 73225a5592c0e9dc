#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/IntVec3.h"
#include "core/math/Vec3.h"
#include "entities/pathing/PathFace.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class PathMeshErrorBuffer;

// The interface of an offline compiler of walkable meshes. This engine builds path meshes with
// PathMesh::BuildFromFaces instead, so every compiling operation does nothing; only the "tok"
// buffer fields are kept. Main thread.
class GAME_API PathMeshCompiler {
public:
    PathMeshCompiler() = default;
    ~PathMeshCompiler() = default;
    PathMeshCompiler(const PathMeshCompiler&) = delete;
    PathMeshCompiler& operator=(const PathMeshCompiler&) = delete;

    void SetTerrainRegionHint(int hint) { terrainRegionHint_ = hint; }
    int GetTerrainRegionHint() const { return terrainRegionHint_; }
    int GetTokBufferLength() const { return tokBufferLength_; }
    char* GetTokBuffer() const { return tokBuffer_.get(); }

    void DryRun(const ABBox& box, const Vec3& origin, std::vector<PathFace>& faces) {}
    void CreateNavigationMesh(const ABBox& box, const IntVec3& origin, PathMeshErrorBuffer* errors) {}
    bool CheckFaceAgainstImpassable(const PathFace& face, const IntVec3& origin) { return false; }
    void CheckFaceListAgainstImpassable(std::vector<PathFace>& faces, const IntVec3& origin) {}
    void BuildPathMeshBuffer() {}

    // A point of the mesh's box to mesh units: x, z and y each over 0.01, adding one half and
    // truncating.
    static void LocalToMeshUnits(const Vec3& local, std::int32_t out[3]);

private:
    int terrainRegionHint_ = -1;
    int tokBufferLength_ = 0;
    std::unique_ptr<char[]> tokBuffer_;
};

} // namespace GAME
