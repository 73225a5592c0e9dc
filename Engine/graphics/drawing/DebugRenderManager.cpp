/*
 * Collects debug-drawing requests as heap-allocated items while drawing is enabled and draws them
 * all on the next Flush. Each item keeps its geometry by value, plus the Region pointer that the
 * drawer uses to place its coordinates. The queue is capped at kMaxQueuedItems, with one warning
 * per flush when the cap is reached. Flush sets the viewport and clears depth. It then points one
 * GraphicsPrimitiveDrawer at the camera and the basic shader, renders and frees the items in queue
 * order, and empties the queue. The vertex declaration used for every item is made once, at
 * construction, when a render device exists.
 */
#include "graphics/drawing/DebugRenderManager.h"

#include "core/Engine.h"
#include "core/math/ABBox.h"
#include "core/system/Log.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/drawing/PrimitiveShapes.h"
#include "graphics/scene/Camera.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Region.h"

#include <cmath>
#include <string>
#include <utility>

namespace GAME {

namespace {

constexpr float kPi = 3.14159265359f;
// Spheres and cones step by a fifteenth of a half or whole turn, sixteen steps.
constexpr int kSteps = 16;
// Sixteen steps of pi/15 cover 16pi/15, a step past a half turn. Doubled, 32pi/15 covers a step
// past a whole turn, so closed loops overlap their first segment.
constexpr float kStep = kPi / 15.0f;
// Half the side of the square each frustum plane starts as before the other planes clip it.
constexpr float kFrustumHalfSize = 5000.0f;

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

class WorldTextItem : public DebugRenderManager::Item {
public:
    WorldTextItem(const GraphicsFont* font, std::string text, const Color& colour, Region* region, const Vec3& position)
        : font_(font), text_(std::move(text)), colour_(colour), region_(region), position_(position)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        if (font_ == nullptr || gEngine == nullptr)
            return;
        const Region* cameraRegion = drawer.GetCameraRegion();
        // A position in another region is moved into the camera's region. Without both regions,
        // the raw position is used as it stands.
        const Vec3 position = region_ != nullptr && cameraRegion != nullptr
                                  ? cameraRegion->GetRelativePosition(WorldVec3(region_, position_))
                                  : position_;
        const Vec2 pixel = drawer.GetCamera().Project(position, drawer.GetViewport());
        // A non-finite projection is skipped, because converting it to int is undefined.
        if (!std::isfinite(pixel.x) || !std::isfinite(pixel.y))
            return;
        drawer.GetCanvas().RenderColoredText(static_cast<int>(pixel.x), static_cast<int>(pixel.y), text_,
                                             gEngine->GetUtilityFontStyle(), colour_);
    }

private:
    const GraphicsFont* font_;
    std::string text_;
    Color colour_;
    Region* region_;
    Vec3 position_;
};

class ScreenTextItem : public DebugRenderManager::Item {
public:
    ScreenTextItem(const GraphicsFont* font, std::string text, const Color& colour, const Vec2& position)
        : font_(font), text_(std::move(text)), colour_(colour), position_(position)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        // The same finiteness check as world text, for the same int conversion.
        if (font_ == nullptr || gEngine == nullptr || !std::isfinite(position_.x) || !std::isfinite(position_.y))
            return;
        drawer.GetCanvas().RenderColoredText(static_cast<int>(position_.x), static_cast<int>(position_.y), text_,
                                             gEngine->GetUtilityFontStyle(), colour_);
    }

private:
    const GraphicsFont* font_;
    std::string text_;
    Color colour_;
    Vec2 position_;
};

class BoxItem : public DebugRenderManager::Item {
public:
    BoxItem(Region* region, const OBBox& box, const Color& colour) : region_(region), box_(box), colour_(colour) {}

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        drawer.SetColor(colour_);
        drawer.SetRegion(region_);
        DrawWireframeBox(drawer, box_);
    }

private:
    Region* region_;
    OBBox box_;
    Color colour_;
};

class SphereItem : public DebugRenderManager::Item {
public:
    SphereItem(Region* region, const Sphere& sphere, const Color& colour)
        : region_(region), sphere_(sphere), colour_(colour)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        drawer.SetColor(colour_);
        drawer.SetRegion(region_);
        // y is the pole axis. Each loop runs sixteen steps of fifteen: rings close with one
        // segment twice, half-meridians run a step past the pole.
        const auto point = [this](float polar, float azimuth) {
            return sphere_.center + Vec3(std::sin(polar) * std::cos(azimuth), std::cos(polar),
                                         std::sin(polar) * std::sin(azimuth)) *
                                        sphere_.radius;
        };
        // Each pass draws one latitude ring at polar angle i*pi/15 and one half-meridian at
        // azimuth 2i*pi/15 in a single LINES batch. Ring 0 collapses onto the pole at +y.
        for (int i = 0; i < kSteps; ++i) {
            drawer.Begin(GraphicsPrimitiveDrawer::LINES);
            const float polar = static_cast<float>(i) * kStep;
            for (int j = 0; j < kSteps; ++j) {
                drawer.SetVertex(point(polar, static_cast<float>(2 * j) * kStep));
                drawer.SetVertex(point(polar, static_cast<float>(2 * (j + 1)) * kStep));
            }
            const float azimuth = static_cast<float>(2 * i) * kStep;
            for (int j = 0; j < kSteps; ++j) {
                drawer.SetVertex(point(static_cast<float>(j) * kStep, azimuth));
                drawer.SetVertex(point(static_cast<float>(j + 1) * kStep, azimuth));
            }
            drawer.End();
        }
    }

private:
    Region* region_;
    Sphere sphere_;
    Color colour_;
};

class FrustumItem : public DebugRenderManager::Item {
public:
    FrustumItem(Region* region, const Frustum& frustum, const Color& colour)
        : region_(region), frustum_(frustum), colour_(colour)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        drawer.GetCanvas().SetDefaultState();
        // Each plane becomes a large square lying in it. That square is clipped by every other
        // plane, leaving the face that plane contributes to the frustum's outline.
        for (std::size_t i = 0; i < frustum_.planes.size(); ++i) {
            std::vector<Vec3> outline;
            if (!MakeSquare(frustum_.planes[i], outline))
                continue; // a plane without a normal has no face to show
            // Clipping stops once the polygon has vanished.
            for (std::size_t j = 0; j < frustum_.planes.size() && !outline.empty(); ++j) {
                if (j != i)
                    outline = Clip(outline, frustum_.planes[j]);
            }
            drawer.SetColor(colour_);
            drawer.SetRegion(region_);
            drawer.Begin(GraphicsPrimitiveDrawer::LINES);
            // The modulo joins the last vertex back to the first, so the outline is closed.
            for (std::size_t k = 0; k < outline.size(); ++k) {
                drawer.SetVertex(outline[k]);
                drawer.SetVertex(outline[(k + 1) % outline.size()]);
            }
            drawer.End();
        }
    }

private:
    // The square of the plane around its normal's dominant axis.
    static bool MakeSquare(const Plane& plane, std::vector<Vec3>& out)
    {
        // Solving along the dominant normal axis keeps the division away from small components.
        // The other two coordinates range over the square's corners.
        const int axis = plane.normal.GetDominantAxis();
        const float across = plane.normal[axis];
        if (across == 0.0f || !std::isfinite(across))
            return false;
        // The two remaining axes: 0 gives 1 and 2, 1 gives 0 and 2, and 2 gives 0 and 1.
        const int first = axis == 0 ? 1 : 0;
        const int second = axis == 2 ? 1 : 2;
        constexpr float corners[4][2] = {{-kFrustumHalfSize, -kFrustumHalfSize},
                                         {kFrustumHalfSize, -kFrustumHalfSize},
                                         {kFrustumHalfSize, kFrustumHalfSize},
                                         {-kFrustumHalfSize, kFrustumHalfSize}};
        for (const auto& corner : corners) {
            Vec3 point;
            point[first] = corner[0];
            point[second] = corner[1];
            // Solves normal . p + d = 0 for the dominant coordinate. For example, normal (0, 0, 1)
            // and d = -10 put all four corners at z = 10.
            point[axis] = -(plane.d + plane.normal[first] * corner[0] + plane.normal[second] * corner[1]) / across;
            out.push_back(point);
        }
        return true;
    }

    static int Side(const Plane& plane, const Vec3& point)
    {
        const float distance = plane.GetDistance(point);
        return distance > 0.0f ? 1 : (distance < 0.0f ? -1 : 0);
    }

    // Keeps the part of the polygon on or in front of the plane.
    static std::vector<Vec3> Clip(const std::vector<Vec3>& polygon, const Plane& plane)
    {
        // Sutherland-Hodgman clipping against one plane. Inside vertices are kept, and an edge
        // that crosses the plane adds its crossing point.
        std::vector<Vec3> out;
        const auto meet = [&](const Vec3& from, const Vec3& to) {
            const Ray ray(from, to - from);
            const float t = plane.RayIntersection(ray);
            // A ray the plane reports as not hit adds no point, so the polygon may lose a vertex.
            if (t != Infinity)
                out.push_back(ray.GetPoint(t));
        };
        for (std::size_t k = 0; k < polygon.size(); ++k) {
            const Vec3& p = polygon[k];
            const Vec3& q = polygon[(k + 1) % polygon.size()];
            const bool pIn = Side(plane, p) >= 0;
            const bool qIn = Side(plane, q) >= 0;
            if (pIn)
                out.push_back(p);
            if (pIn && !qIn)
                meet(p, q);
            else if (!pIn && qIn)
                meet(q, p);
        }
        return out;
    }

    Region* region_;
    Frustum frustum_;
    Color colour_;
};

class LineItem : public DebugRenderManager::Item {
public:
    LineItem(GraphicsShader2* shader, Region* region, const Vec3& start, const Vec3& end, const Color& colour)
        : shader_(shader), region_(region), start_(start), end_(end), colour_(colour)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        drawer.SetRegion(region_);
        // The shader is set before Begin so this item's lines use it.
        drawer.SetShader(shader_);
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        drawer.SetColor(colour_);
        drawer.SetVertex(start_);
        drawer.SetVertex(end_);
        drawer.End();
    }

private:
    GraphicsShader2* shader_;
    Region* region_;
    Vec3 start_;
    Vec3 end_;
    Color colour_;
};

class ArrowItem : public DebugRenderManager::Item {
public:
    ArrowItem(Region* region, const Vec3& start, const Vec3& end, const Color& colour)
        : region_(region), start_(start), end_(end), colour_(colour)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        drawer.SetRegion(region_);
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        drawer.SetColor(colour_);
        // u points from the tip back toward the start. The head's base lies 20% of the length
        // behind the tip, with barbs 10% to either side. For example, length 10 gives a base 2
        // back and barbs 1 out.
        const Vec3 back = start_ - end_;
        const float length = back.Length();
        const Vec3 view = drawer.GetCamera().GetCoords().zAxis;
        // A zero, infinite or NaN length draws nothing between Begin and End.
        if (length > 0.0f && std::isfinite(length)) {
            const Vec3 u = back * (1.0f / length);
            // An arrow along the view has no side to show its head on.
            if (std::fabs(Dot(u, view)) <= 1.0f - 0.0001f) {
                // The side is perpendicular to both the view axis and the shaft, so the head opens
                // toward the camera.
                const Vec3 side = Cross(view, u).Unit();
                const Vec3 headBase = end_ + u * (0.2f * length);
                drawer.SetVertex(start_);
                drawer.SetVertex(end_);
                drawer.SetVertex(end_);
                drawer.SetVertex(headBase + side * (0.1f * length));
                drawer.SetVertex(end_);
                drawer.SetVertex(headBase - side * (0.1f * length));
            }
        }
        drawer.End();
    }

private:
    Region* region_;
    Vec3 start_;
    Vec3 end_;
    Color colour_;
};

class ConeItem : public DebugRenderManager::Item {
public:
    ConeItem(Region* region, const Vec3& apex, const Vec3& axis, float halfAngle, const Color& colour)
        : region_(region), apex_(apex), axis_(axis), halfAngle_(halfAngle), colour_(colour)
    {
    }

    void Render(GraphicsPrimitiveDrawer& drawer) const override
    {
        drawer.SetRegion(region_);
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        drawer.SetColor(colour_);
        const float length = axis_.Length();
        if (length > 0.0f && std::isfinite(length)) {
            const Vec3 u = axis_ * (1.0f / length);
            // p and w complete an orthogonal basis around the axis for the base circle.
            const Vec3 p = u.GetPerpendicular();
            const Vec3 w = Cross(p, u);
            // The base radius follows from the half angle. For example, pi/4 with an axis length
            // of 2 gives radius 2.
            const float radius = std::tan(halfAngle_) * length;
            const Vec3 centre = apex_ + axis_;
            const auto rim = [&](int i) {
                const float angle = static_cast<float>(2 * i) * kStep;
                return centre + (p * std::cos(angle) + w * std::sin(angle)) * radius;
            };
            // Each step draws one rim segment and one line from the apex to the rim. Step 15 ends
            // at 32pi/15, overlapping the first segment.
            for (int i = 0; i < kSteps; ++i) {
                drawer.SetVertex(rim(i));
                drawer.SetVertex(rim(i + 1));
                drawer.SetVertex(apex_);
                drawer.SetVertex(rim(i));
            }
        }
        drawer.End();
    }

private:
    Region* region_;
    Vec3 apex_;
    Vec3 axis_;
    float halfAngle_;
    Color colour_;
};

} // namespace

DebugRenderManager::DebugRenderManager()
{
    CreateVertexDeclaration();
}

DebugRenderManager::~DebugRenderManager()
{
    queue_.clear();
    // device_ is only set when the declaration was created, so this guards a manager built without
    // a device.
    if (device_ != nullptr && declaration_ != nullptr)
        device_->DestroyVertexDeclaration(declaration_);
}

void DebugRenderManager::CreateVertexDeclaration()
{
    GraphicsEngine* graphics = Graphics();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device == nullptr)
        return;
    // Stream 0, kind 0, data type 2: three floats per vertex, matching the Vec3 vertices the
    // drawer receives.
    const VertexElement element{0, 0, 2};
    device_ = device;
    declaration_ = device->CreateVertexDeclaration(&element, 1);
}

void DebugRenderManager::Queue(std::unique_ptr<Item> item)
{
    // Further items are dropped until the next Flush. The flag limits the warning to one per
    // flush.
    if (queue_.size() >= kMaxQueuedItems) {
        if (!warnedFull_)
            LogCategoryMessage(LOG_WARNING, gLogGraphics,
                               "DebugRenderManager: %zu items queued without a flush; dropping more", queue_.size());
        warnedFull_ = true;
        return;
    }
    queue_.push_back(std::move(item));
}

void DebugRenderManager::RenderText(const char* text, Region* region, const Vec3& position, const Color& colour)
{
    // A null text is queued as an empty string. While drawing is disabled, nothing is queued at
    // all.
    if (enabled_)
        Queue(std::make_unique<WorldTextItem>(font_, text != nullptr ? text : "", colour, region, position));
}

void DebugRenderManager::RenderText(const char* text, const Vec2& position, const Color& colour)
{
    if (enabled_)
        Queue(std::make_unique<ScreenTextItem>(font_, text != nullptr ? text : "", colour, position));
}

void DebugRenderManager::RenderBox(Region* region, const OBBox& box, const Color& colour)
{
    if (enabled_)
        Queue(std::make_unique<BoxItem>(region, box, colour));
}

void DebugRenderManager::RenderBox(Region* region, const ABBox& box, const Color& colour)
{
    // The axis-aligned box is converted so both overloads share BoxItem.
    if (enabled_)
        Queue(std::make_unique<BoxItem>(region, OBBox::FromABBox(box), colour));
}

void DebugRenderManager::RenderSphere(Region* region, const Sphere& sphere, const Color& colour)
{
    if (enabled_)
        Queue(std::make_unique<SphereItem>(region, sphere, colour));
}

void DebugRenderManager::RenderFrustum(Region* region, const Frustum& frustum, const Color& colour)
{
    if (enabled_)
        Queue(std::make_unique<FrustumItem>(region, frustum, colour));
}

void DebugRenderManager::RenderLine(Region* region, const Vec3& start, const Vec3& end, const Color& colour,
                                    GraphicsShader2* shader)
{
    if (enabled_)
        Queue(std::make_unique<LineItem>(shader, region, start, end, colour));
}

void DebugRenderManager::RenderArrow(Region* region, const Vec3& start, const Vec3& end, const Color& colour)
{
    if (enabled_)
        Queue(std::make_unique<ArrowItem>(region, start, end, colour));
}

void DebugRenderManager::RenderCone(Region* region, const Vec3& apex, const Vec3& axis, float halfAngle,
                                    const Color& colour)
{
    if (enabled_)
        Queue(std::make_unique<ConeItem>(region, apex, axis, halfAngle, colour));
}

void DebugRenderManager::Flush(GraphicsCanvas& canvas, Region* region, const Camera& camera, const Viewport& viewport)
{
    // An empty queue leaves the viewport and the depth buffer untouched.
    if (queue_.empty())
        return;
    canvas.SetViewport(viewport);
    // With depth cleared, whatever the scene left in the depth buffer cannot hide the debug
    // shapes.
    canvas.Clear(RENDER_CLEAR_DEPTH);
    {
        // The drawer is scoped so its Flush and destruction happen before the queue is cleared.
        GraphicsPrimitiveDrawer drawer(canvas);
        drawer.SetCamera(region, camera, viewport);
        GraphicsEngine* graphics = Graphics();
        drawer.SetShader(graphics != nullptr ? graphics->GetBasicShader() : nullptr);
        canvas.EnableWireframe(false);
        RenderDevice* device = canvas.GetRenderDevice();
        for (std::unique_ptr<Item>& item : queue_) {
            // The declaration is bound anew before every item, so whatever an earlier item left
            // bound does not carry over.
            if (device != nullptr)
                device->SetVertexDeclaration(declaration_);
            item->Render(drawer);
            // Each item is freed as soon as it is drawn; clear then drops the empty pointers.
            item.reset();
        }
        drawer.Flush();
    }
    queue_.clear();
    // Re-arms the full-queue warning for the next frame.
    warnedFull_ = false;
}

} // namespace GAME
