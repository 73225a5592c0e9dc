#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainLayerRenderable.h"
#include "terrain/TerrainObject.h"

#include <cstdint>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// A small batch of triangles that seals the seam between the terrain's cells and a tile placed
// into it, drawn like ground in the layers under it. The editable terrain builds plugs from its
// tiles and bakes them into the run-time form, whose terrain reads them back. The terrain that
// files a plug in its tree owns it and deletes it when it unloads.
//
// A record in the run-time form: u32 T, T triangles of three vertices (x, z, height, normal x,
// y, z; f32 each), u32 N and N ascending u32 layer indices.
//
// Threads: read and given buffers with its terrain's load (the level's loading thread); drawn,
// hit and reset on the main thread.
class GAME_API TerrainPlug : public TerrainObject, public TerrainLayerRenderable {
public:
    static RTTI_ClassInfo classInfo;

    // Sequential 16-bit indices draw at most this many vertices.
    static constexpr std::uint64_t kMaxVertices = 65536;
    static constexpr std::uint64_t kTriangleBytes = 72;

    // A vertex in the file's order.
    struct Vertex {
        float x = 0.0f;
        float z = 0.0f;
        float height = 0.0f;
        float nx = 0.0f;
        float ny = 0.0f;
        float nz = 0.0f;
        Vec3 GetPosition() const { return Vec3(x, height, z); }
        bool operator==(const Vertex&) const = default;
    };
    struct Triangle {
        Vertex corners[3];
    };
    // A boundary edge, oriented as the one triangle that has it.
    struct Edge {
        Vertex start;
        Vertex end;
    };

    TerrainPlug() = default;
    ~TerrainPlug() override;
    const RTTI_ClassInfo* GetClassInfo() const override { return &classInfo; }

    // Reads one record whole; false (nothing kept) when it runs past the reader's end. The
    // counts are checked against the bytes left before anything is allocated.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    // Why the record read cannot be used, or null: too many vertices for 16-bit indices, a layer
    // the terrain does not have, or a value that is not finite.
    const char* GetDefect(unsigned int numLayers) const;

    void SetTerrain(TerrainBase* terrain) { terrain_ = terrain; }
    TerrainBase* GetTerrain() const { return terrain_; }
    // The box around the vertices; a point at the origin without any.
    void UpdateBoundingBox();
    // The vertex and index buffers on the render device; nothing without one.
    void CreateBuffers();
    void DestroyBuffers();
    // The edges only one triangle has, as that triangle orients them.
    void BuildOutline();

    void SetTriangles(std::vector<Triangle> triangles);
    const std::vector<Triangle>& GetTriangles() const { return triangles_; }
    const std::vector<Edge>& GetOutline() const { return outline_; }
    void SetLayers(std::vector<unsigned int> layers) { layers_ = std::move(layers); }
    const std::vector<unsigned int>& GetLayers() const { return layers_; }
    unsigned int GetNumTriangles() const { return numTriangles_; }
    unsigned int GetNumVertices() const { return numVertices_; }
    RenderVertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    RenderIndexBuffer* GetIndexBuffer() const { return indexBuffer_; }

    // TerrainObject.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    void AddToScene(GraphicsSceneRenderer& scene, TerrainBase* terrain) override;
    void FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                        PhysicsSurface surface) const override;
    int FindCollisions(const TerrainBase* terrain, const OBBox& box, CollisionContact* contacts, int max,
                       PhysicsSurface surface) const override;
    void UpdateLayers() override;
    void PreDeviceReset() override { DestroyBuffers(); }
    void PostDeviceReset() override { CreateBuffers(); }

    // GraphicsRenderable.
    void LogInfo() override;

protected:
    TerrainBase* GetLayerRenderTerrain() const override { return terrain_; }
    const std::vector<unsigned int>& GetLayerRenderLayers() const override { return layers_; }
    ABBox GetLayerRenderBox() const override { return GetBoundingBox(); }
    bool DrawsFogInSolidPass() const override { return true; }
    void DrawLayerGeometry(RenderDevice& device, GraphicsShader2& shader) override;

private:
    std::vector<Edge> outline_;
    TerrainBase* terrain_ = nullptr; // not owned: the terrain owns the plug
    unsigned int numVertices_ = 0;
    unsigned int numTriangles_ = 0;
    RenderVertexBuffer* vertexBuffer_ = nullptr;           // owned through the device
    RenderVertexDeclaration* vertexDeclaration_ = nullptr; // owned through the device
    RenderIndexBuffer* indexBuffer_ = nullptr;             // owned through the device
    std::vector<Triangle> triangles_;
    std::vector<unsigned int> layers_;
};

} // namespace GAME
