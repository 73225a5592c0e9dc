#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "core/objects/Object.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsMesh;

// The record that dresses an indoor grid: the spacing of its cells, the fifteen modular wall
// pieces every plain cell is built from, the feature meshes a designer may drop into a cell and
// the lowest opacity a fading wall reaches. It picks the wall piece that fits a cell's lattice
// pattern and how far to turn it.
//
// Not copyable: the meshes it holds are released once, by its destructor.
// Threads: made and loaded with its grid (on the level-loading thread while a level loads);
// afterwards the main thread.
class GAME_API GridSystem : public Object {
    GAME_DECLARE_CLASS(GridSystem)
public:
    static constexpr int kNumWallPieces = 15;
    static const Vec3 defaultCellSpacing;

    GridSystem() = default;
    ~GridSystem() override;
    GridSystem(const GridSystem&) = delete;
    GridSystem& operator=(const GridSystem&) = delete;

    void Load(const LoadTable& table) override;
    // Queues every piece and feature mesh with the resource loader.
    void PreLoad();

    const Vec3& GetCellSpacing() const { return cellSpacing_; }
    float GetMinWallOpacity() const { return minWallOpacity_; }
    unsigned int GetNumFeatures() const { return static_cast<unsigned int>(features_.size()); }
    // Null past the last feature.
    const GraphicsMesh* GetFeatureMesh(unsigned int index) const
    {
        return index < features_.size() ? features_[index] : nullptr;
    }
    // The caller keeps index below GetNumFeatures().
    const std::string& GetFeatureName(unsigned int index) const;

    // The wall piece for a cell's corner and edge patterns (four characters each, "1" counting as
    // set, edge n between corner n and n + 1), its base form when the cell has a floor, else its
    // mid form; null when no piece fits. `rotation` gets the quarter turns to apply (0 when none
    // fits). The smallest turn wins, and within a turn the earliest piece.
    const GraphicsMesh* GetMeshForCell(const char* corners, const char* edges, bool base, int& rotation) const;

private:
    struct WallPiece {
        unsigned char code = 0; // corners in bits 7 to 4, edges in bits 3 to 0
        const GraphicsMesh* baseMesh = nullptr;
        const GraphicsMesh* midMesh = nullptr;
    };

    void ReleaseMeshes();

    Vec3 cellSpacing_ = defaultCellSpacing;
    std::vector<WallPiece> wallPieces_;
    std::vector<const GraphicsMesh*> features_;
    float minWallOpacity_ = 0.0f;
};

} // namespace GAME
