#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/objects/Name.h"
#include "graphics/device/RenderTypes.h"
#include "terrain/SpaceElement.h"

#include <cstdint>

namespace GAME {

class RenderDevice;
class RenderVertexBuffer;
class WaterType;
struct GraphicsReflectionPlane;
struct WaterGround;

// One drawable piece of a level's water, filed in the water's quad tree: a block of a layer, a
// segment of a river or a segment of a shore wave set. It owns its vertex buffer (water
// vertices); the type and reflection plane are its owner's, wave segments have neither.
//
// Threads: made on the level-loading thread with its owner; used by the main thread after the
// level's post-load.
class GAME_API WaterElement : public SpaceElement<WaterElement> {
public:
    enum ElementType : std::uint32_t {
        ELEMENT_LAYER_BLOCK = 0,
        ELEMENT_PATH_SEGMENT = 1,
        ELEMENT_WAVE_SEGMENT = 2,
    };

    // Releases the vertex buffer through the device.
    virtual ~WaterElement();
    WaterElement(const WaterElement&) = delete;
    WaterElement& operator=(const WaterElement&) = delete;

    // Refreshes what depends on the ground (the depth codes); true while the element still
    // holds visible water.
    virtual bool UpdateGeometry(const WaterGround& ground) = 0;
    // Draws with the vertex buffer, the water's index buffer and the shader the caller has
    // bound; the pass picks what a wave segment draws. Nothing without geometry.
    virtual void Render(RenderDevice& device, unsigned int pass) const = 0;
    // The shader styles of its kind, without and with reflections.
    virtual const Name& GetShaderStyle() const = 0;
    virtual const Name& GetReflectShaderStyle() const = 0;

    // The box the quad tree files it by, in its region's coordinates.
    const ABBox& GetSpaceBox() const { return box_; }
    const ABBox& GetBoundingBox() const { return box_; }
    ElementType GetElementType() const { return type_; }
    RenderVertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    unsigned int GetVertexOffset() const { return vertexOffset_; }
    const WaterType* GetWaterType() const { return waterType_; }
    void SetWaterType(const WaterType* type) { waterType_ = type; }
    GraphicsReflectionPlane* GetReflectionPlane() const { return reflectionPlane_; }
    // The engine's frame when the element was made.
    unsigned int GetFrameStamp() const { return frameStamp_; }

protected:
    WaterElement(ElementType type, RenderDevice& device, const WaterType* waterType,
                 GraphicsReflectionPlane* reflectionPlane);

    void SetBoundingBox(const ABBox& box) { box_ = box; }
    RenderDevice& GetDevice() const { return device_; }
    // A new vertex buffer of that many bytes in place of the old one; null (and none held) when
    // the device refuses.
    RenderVertexBuffer* CreateVertexBuffer(RenderUsage usage, unsigned int bytes);
    void ReleaseVertexBuffer();

private:
    ABBox box_;
    ElementType type_;
    RenderDevice& device_;
    RenderVertexBuffer* vertexBuffer_ = nullptr; // owned, released through the device
    unsigned int vertexOffset_ = 0;
    const WaterType* waterType_;                   // the owner's, counted there
    GraphicsReflectionPlane* reflectionPlane_;     // the owner's
    unsigned int frameStamp_;
};

} // namespace GAME
