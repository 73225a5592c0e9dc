/*
 * Builds, rewrites and draws the geometry of one block of a water layer. The geometry is a 10 x 10
 * grid of vertices at the layer's height, each carrying its wet mark and a depth code taken from
 * the ground beneath it, and it is drawn as one strip through the water's shared index buffer.
 * BuildGeometry makes the vertex buffer and then fills it through WriteVertices. UpdateGeometry
 * only rewrites the vertices and reports whether any wet sample lies above the ground.
 */
#include "terrain/water/WaterBlock.h"

#include "core/system/Log.h"
#include "graphics/RenderDevice.h"
#include "terrain/water/WaterGround.h"
#include "terrain/water/WaterVertexLock.h"

#include <algorithm>

namespace GAME {

void WaterBlock::FillStripIndices(std::uint16_t* indices, unsigned int count)
{
    // Each pair joins a sample with the one in the next row, so 1280 indices give i = 0..639 and
    // the pairs (10, 0), (11, 1) and onward; a block draws the first 180 indices, which as a strip
    // make 178 triangles.
    for (unsigned int i = 0; i < count / 2; ++i) {
        indices[2 * i] = static_cast<std::uint16_t>(i + kSamples);
        indices[2 * i + 1] = static_cast<std::uint16_t>(i);
    }
}

WaterBlock::WaterBlock(RenderDevice& device, const WaterType* waterType, GraphicsReflectionPlane* reflectionPlane,
                       unsigned int blockX, unsigned int blockZ)
    : WaterElement(ELEMENT_LAYER_BLOCK, device, waterType, reflectionPlane), blockX_(blockX), blockZ_(blockZ)
{
}

bool WaterBlock::BuildGeometry(const WaterGround& ground)
{
    if (CreateVertexBuffer(RENDER_USAGE_STATIC, kNumVertices * unsigned(sizeof(WaterVertex))) == nullptr)
        LogMessage(LOG_ERROR, "Failed to create vertex buffer for water block.");
    // The vertices are written even when the buffer was refused, leaving the log line as the only
    // trace; the wet result is dropped here, and the answer is whether the buffer exists.
    WriteVertices(ground);
    return GetVertexBuffer() != nullptr;
}

bool WaterBlock::UpdateGeometry(const WaterGround& ground)
{
    return WriteVertices(ground);
}

bool WaterBlock::WriteVertices(const WaterGround& ground)
{
    const ABBox& box = GetBoundingBox();
    const float x0 = box.center.x - box.extents.x, xMax = box.center.x + box.extents.x;
    const float z0 = box.center.z - box.extents.z, zMax = box.center.z + box.extents.z;
    const float height = box.center.y;
    const WaterVertexLock vertices(GetVertexBuffer(), kNumVertices, RENDER_LOCK_DISCARD);
    bool wet = false;
    for (unsigned int j = 0; j < kSamples; ++j) {
        for (unsigned int i = 0; i < kSamples; ++i) {
            const unsigned int n = j * kSamples + i;
            // Samples lie one unit apart from the box's low corner; the clamp keeps the last
            // sample on the box's edge when the box is narrower than nine units.
            const float x = std::min(x0 + float(i), xMax);
            const float z = std::min(z0 + float(j), zMax);
            const std::uint16_t depth = WaterVertex::DepthCode(height - ground.GetHeight(x, z));
            // Wetness is gathered before the lock check, so the answer holds without a vertex
            // buffer or when the lock yields none.
            wet = wet || (map_[n] != 0 && depth != 0);
            if (!vertices)
                continue;
            WaterVertex& vertex = vertices[n];
            vertex.position = Vec3(x, height, z);
            // Texture coordinates are the world X and Z, so neighbouring blocks share coordinates
            // along their common border.
            vertex.texCoord = Vec2(x, z);
            vertex.textureDirection = Vec2(1.0f, 0.0f);
            vertex.packed = WaterVertex::Pack(map_[n], depth);
        }
    }
    return wet;
}

void WaterBlock::Render(RenderDevice& device, unsigned int) const
{
    if (GetVertexBuffer() == nullptr)
        return;
    // The vertex offset is added as the base vertex to the shared strip's indices; the pass is not
    // used.
    device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_STRIP, 0, kNumVertices, kNumTriangles,
                                static_cast<int>(GetVertexOffset()));
}

const Name& WaterBlock::GetShaderStyle() const
{
    // Created once, on the first call.
    static const Name style = Name::Create("waterBlockStyle");
    return style;
}

const Name& WaterBlock::GetReflectShaderStyle() const
{
    static const Name style = Name::Create("waterBlockReflectStyle");
    return style;
}

} // namespace GAME
