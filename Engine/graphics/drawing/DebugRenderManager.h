#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Sphere.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/objects/Singleton.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace GAME {

struct ABBox;
class Camera;
class GraphicsCanvas;
class GraphicsFont;
class GraphicsPrimitiveDrawer;
class GraphicsShader2;
class Region;
class RenderDevice;
class RenderVertexDeclaration;
struct Viewport;

// Debug shapes and texts that any code asks for during a frame: each call queues an item (with
// copies of its arguments), and the host's Flush draws the whole queue for one view through a
// primitive drawer and empties it. Geometry is given relative to a region (null: the camera's
// region); the calls without a region draw nothing. While disabled, calls are dropped.
//
// The queue holds at most kMaxQueuedItems; later calls are dropped (with one warning) until the
// next Flush, so a host that never flushes does not grow it without end.
//
// A singleton: engine start-up gives it the utility font, shut-down destroys it. Main thread;
// the queue has no lock.
class GAME_API DebugRenderManager : public Singleton<DebugRenderManager> {
public:
    static constexpr std::size_t kMaxQueuedItems = 100000;

    // One queued piece of debug drawing.
    class Item {
    public:
        virtual ~Item() = default;
        virtual void Render(GraphicsPrimitiveDrawer& drawer) const = 0;
    };

    void Enable() { enabled_ = true; }
    void Disable() { enabled_ = false; }
    bool IsEnabled() const { return enabled_; }
    // The font of text items queued from now on; text queued without one draws nothing.
    void SetFont(const GraphicsFont* font) { font_ = font; }
    const GraphicsFont* GetFont() const { return font_; }

    // Null text is empty.
    void RenderText(const char* text, Region* region, const Vec3& position, const Color& colour);
    // At a pixel position of the view.
    void RenderText(const char* text, const Vec2& position, const Color& colour);
    void RenderBox(Region* region, const OBBox& box, const Color& colour);
    void RenderBox(Region* region, const ABBox& box, const Color& colour);
    // 16 rings and 16 half-meridians.
    void RenderSphere(Region* region, const Sphere& sphere, const Color& colour);
    // The outline of every face.
    void RenderFrustum(Region* region, const Frustum& frustum, const Color& colour);
    // With the shader given (the "normal" style); a null shader leaves the drawer without one,
    // so that nothing more of that flush is drawn until a line with a shader comes.
    void RenderLine(Region* region, const Vec3& start, const Vec3& end, const Color& colour,
                    GraphicsShader2* shader);
    // A line from start to the tip at end with a two-line head across the view; nothing when it
    // points along the view or has no length.
    void RenderArrow(Region* region, const Vec3& start, const Vec3& end, const Color& colour);
    // From the apex along the axis (whose length is the height) widening by the half-angle:
    // 16 base segments and 16 lines to the apex. Nothing for a zero axis.
    void RenderCone(Region* region, const Vec3& apex, const Vec3& axis, float halfAngle, const Color& colour);

    // The same without a region: they queue nothing.
    void RenderText(const char*, const Vec3&, const Color&) {}
    void RenderBox(const OBBox&, const Color&) {}
    void RenderBox(const ABBox&, const Color&) {}
    void RenderSphere(const Sphere&, const Color&) {}
    void RenderFrustum(const Frustum&, const Color&) {}
    void RenderArrow(const Vec3&, const Vec3&, const Color&) {}
    void RenderCone(const Vec3&, const Vec3&, float, const Color&) {}

    // Draws the queue in order for the view and empties it: the viewport is set and its depth
    // cleared first. An empty queue touches nothing.
    void Flush(GraphicsCanvas& canvas, Region* region, const Camera& camera, const Viewport& viewport);
    std::size_t GetNumQueuedItems() const { return queue_.size(); }

private:
    friend class Singleton<DebugRenderManager>;
    DebugRenderManager();
    virtual ~DebugRenderManager();

    void CreateVertexDeclaration();
    void Queue(std::unique_ptr<Item> item);

    bool enabled_ = true;
    const GraphicsFont* font_ = nullptr; // not owned
    RenderDevice* device_ = nullptr;     // the device the declaration was made on
    RenderVertexDeclaration* declaration_ = nullptr; // owned through device_
    std::vector<std::unique_ptr<Item>> queue_;
    bool warnedFull_ = false;
};

} // namespace GAME
