/*
 * Renders a region's area from straight above with an orthographic camera into an off-screen
 * texture surface, reads the pixels back and turns them into a TGA held in memory. Build checks
 * the inputs and sizes the image. RenderRegion switches engine and canvas state through a
 * MapRenderingState guard that puts it back on every exit. Build then reads the surface back and
 * hands the pixels to Encode, which reorders each pixel's bytes to red, green, blue, alpha, drops
 * alpha and can also write a file. The surface exists only while Build runs, and Clear drops
 * bounds, surface, pixels and image after any failure.
 */
#include "world/regions/MapImageBuilder.h"

#include "core/Engine.h"
#include "core/math/Coords.h"
#include "core/system/Log.h"
#include "data/files/ReplacingFile.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/Image.h"
#include "graphics/RenderDevice.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/scene/Camera.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/DetailMapFilterFunction.h"
#include "world/regions/Region.h"

#include <cmath>
#include <utility>

namespace GAME {

namespace {

// The camera sits this far above the centre of the area; with the near and far planes below, it
// sees heights from 999.9 above the centre down to 3000 below it.
constexpr float kCameraHeight = 1000.0f;
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 4000.0f;
// Opaque red; the renderer is told to clear nothing itself, so any pixel no geometry covers keeps
// this colour.
const Color kBackground(1.0f, 0.0f, 0.0f, 1.0f);

// The engine and canvas state a map rendering switches, put back as it was when the rendering
// ends, however it ends.
class MapRenderingState {
public:
    // Takes its snapshot at construction, so it must be made before the first setting is changed.
    MapRenderingState(Engine& engine, GraphicsEngine& graphics, GraphicsCanvas& canvas)
        : engine_(engine),
          graphics_(graphics),
          canvas_(canvas),
          filter_(engine.GetEntityRenderFilter()),
          mapRendering_(engine.IsMapRendering()),
          reflections_(graphics.AreReflectionsEnabled()),
          target_(canvas.GetTargetSurface()),
          viewport_(canvas.GetViewport())
    {
    }
    // As a local in RenderRegion, this runs on the early return when no frame begins as well as
    // after a full render.
    ~MapRenderingState()
    {
        canvas_.SetTargetSurface(target_);
        canvas_.SetViewport(viewport_);
        graphics_.EnableReflections(reflections_);
        engine_.SetMapRendering(mapRendering_);
        engine_.SetEntityRenderFilter(filter_);
    }
    MapRenderingState(const MapRenderingState&) = delete;
    MapRenderingState& operator=(const MapRenderingState&) = delete;

private:
    Engine& engine_;
    GraphicsEngine& graphics_;
    GraphicsCanvas& canvas_;
    const FilterFunction<Entity>* const filter_;
    const bool mapRendering_;
    const bool reflections_;
    RenderSurface* const target_;
    const Viewport viewport_;
};

// The side of the image over an extent; 0 when out of range.
int ImageSide(float extent, float pixelsPerUnit)
{
    // Truncated, not rounded: an extent of 256 at 2 pixels per unit gives 512, and 10 at 0.05
    // gives 0.5, so 0. A NaN or negative product fails the first test and gives 0, as does 20000,
    // which is above 16384.
    const double side = std::trunc(double(extent) * double(pixelsPerUnit));
    if (!(side >= 1.0) || side > double(MapImageBuilder::kMaxSide))
        return 0;
    return static_cast<int>(side);
}

GraphicsLight DaylightFor(Region* region)
{
    // Dereferenced without a check, so a day-night manager must exist whenever a map is rendered.
    const DayNightManager* dayNight = DayNightManager::Get();
    const Vec3 direction = dayNight->GetLightDirection();
    // Straight up or down, the up vector cannot orient the frame: any other one does.
    const Vec3 up = std::fabs(direction.Unit().y) > 0.999f ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(0.0f, 1.0f, 0.0f);
    GraphicsLight light;
    light.SetType(GraphicsLight::TYPE_DIRECTIONAL);
    light.SetColor(dayNight->GetLightColor());
    light.SetCastsShadows(true);
    // The light's frame looks along the current light direction and is placed in the region being
    // drawn, so the map is lit and shadowed by the daylight of that moment.
    light.SetObjectToWorldCoords(WorldCoords(region, Coords::LookInDirection(Vec3(), direction, up)));
    return light;
}

} // namespace

MapImageBuilder::~MapImageBuilder()
{
    Clear();
}

// width_ and height_ keep their last values, so after a failed Build they still show the sizes
// that were last set.
void MapImageBuilder::Clear()
{
    extentX_ = 0;
    extentZ_ = 0;
    region_ = nullptr;
    min_ = Vec3();
    max_ = Vec3();
    if (surface_ != nullptr) {
        // The surface is returned through the canvas while a graphics engine still exists;
        // otherwise the pointer is only forgotten.
        if (GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr)
            graphics->GetCanvas()->DestroySurface(surface_);
        surface_ = nullptr;
    }
    pixels_.clear();
    image_.clear();
}

std::vector<std::uint8_t> MapImageBuilder::TakeImage()
{
    // Moves the bytes out and leaves image_ empty, so GetImageSize reads 0 afterwards.
    return std::exchange(image_, {});
}

void MapImageBuilder::ReleaseImage()
{
    image_.clear();
}

bool MapImageBuilder::Build(Region* region, const std::vector<Region*>& others, const Vec3& min, const Vec3& max,
                            float pixelsPerUnit)
{
    // Whatever an earlier build left is dropped first, so a failure below never leaves a stale
    // image behind.
    Clear();
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    if (region == nullptr || canvas == nullptr) {
        LogMessage(LOG_ERROR, "A map image needs a region and a graphics engine");
        return false;
    }
    min_ = min;
    max_ = max;
    region_ = region;
    // Extents are truncated to whole units before sizing: min.x 0 and max.x 100.7 give 100, and at
    // 2 pixels per unit a width of 200.
    extentX_ = static_cast<int>(max.x - min.x);
    extentZ_ = static_cast<int>(max.z - min.z);
    width_ = ImageSide(float(extentX_), pixelsPerUnit);
    height_ = ImageSide(float(extentZ_), pixelsPerUnit);
    if (width_ == 0 || height_ == 0) {
        // Logs the product before any limit is applied, for example 20000 by 512 for a side above
        // kMaxSide.
        LogMessage(LOG_ERROR, "The map image of %s would be %g by %g pixels: no image", region->GetName().c_str(),
                   double(extentX_) * pixelsPerUnit, double(extentZ_) * pixelsPerUnit);
        Clear();
        return false;
    }

    // The depth format gives the surface its own depth buffer for the 3D render.
    surface_ = canvas->CreateTextureSurface(width_, height_, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    if (surface_ == nullptr) {
        LogMessage(LOG_ERROR, "The surface of %d by %d for the map image of %s could not be made", width_, height_,
                   region->GetName().c_str());
        Clear();
        return false;
    }
    if (!RenderRegion(*canvas, others)) {
        Clear();
        return false;
    }
    pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    const bool read = surface_->ReadPixels(pixels_.data(), width_, height_, RENDER_TEXTURE_FORMAT_RGBA);
    // Encoding is skipped when the read-back fails; the empty file name keeps the image in memory
    // only.
    const bool encoded = read && Encode(pixels_.data(), std::string(), width_, height_);
    // The surface is destroyed here on both outcomes, so the Clear below has only the other fields
    // to drop.
    canvas->DestroySurface(surface_);
    surface_ = nullptr;
    if (!encoded) {
        LogMessage(LOG_ERROR, "The map image of %s could not be %s", region->GetName().c_str(),
                   read ? "encoded" : "read back");
        Clear();
        return false;
    }
    return true;
}

bool MapImageBuilder::RenderRegion(GraphicsCanvas& canvas, const std::vector<Region*>& others)
{
    GraphicsEngine& graphics = *gEngine->GetGraphicsEngine();
    // Declared before any change, so every state switched below is put back when this function
    // returns by either path.
    const MapRenderingState restore(*gEngine, graphics, canvas);
    const DetailMapFilterFunction mapFilter;

    canvas.SetTargetSurface(surface_);
    if (!canvas.BeginFrame()) {
        LogMessage(LOG_ERROR, "The device began no frame for the map image of %s", region_->GetName().c_str());
        return false;
    }
    // Depth is cleared as well, so nothing left from an earlier use of the surface can hide the
    // region.
    canvas.ClearRenderSurface(surface_, kBackground, RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);

    gEngine->SetEntityRenderFilter(&mapFilter);
    gEngine->SetMapRendering(true);
    const Viewport viewport(0, 0, width_, height_);
    graphics.EnableReflections(false);

    const Vec3 center = (min_ + max_) * 0.5f;
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    // Looking straight down with -Z as the up vector puts -Z at the top of the image.
    camera.SetCoords(Coords::LookAt(center + Vec3(0.0f, kCameraHeight, 0.0f), center, Vec3(0.0f, 0.0f, -1.0f)));
    camera.SetNearPlane(kNearPlane);
    camera.SetFarPlane(kFarPlane);
    // The orthographic width and height equal the extents, so the view spans min to max in X and
    // Z, each texel covering about 1/pixelsPerUnit units.
    camera.SetWidth(float(extentX_));
    camera.SetHeight(float(extentZ_));

    const DayNightManager* dayNight = DayNightManager::Get();
    GraphicsNormalRenderer renderer;
    // The frustum comes from the same camera and viewport, so culling matches the area drawn.
    renderer.SetViewer(region_, camera, viewport, camera.GetFrustum(viewport));
    if (RenderDevice* device = graphics.GetRenderDevice())
        renderer.SetGenerationId(device->GetGenerationId());
    if (const World* world = region_->GetWorld())
        renderer.SetShadowSoftness(world->GetShadowSoftness());
    renderer.EnableShadows(true);
    renderer.EnableLighting(true);
    renderer.EnableWater(true);
    renderer.EnableTerrain(true);
    renderer.EnableGrass(true);
    renderer.EnableGridTiles(true);
    renderer.EnableMeshes(true);
    renderer.EnableDecals(true);
    renderer.EnableEffects(true);
    renderer.EnableFog(false);
    renderer.SetSkyAmbientColor(dayNight->GetSkyAmbientColor());
    renderer.SetGroundAmbientColor(dayNight->GetGroundAmbientColor());
    renderer.AddLight(DaylightFor(region_));
    // The surface is cleared to the map's red already.
    renderer.SetClearFlags(0);

    // The built region goes into the scene first, then each other region in the order given.
    renderer.AddRegionToScene(region_);
    for (Region* other : others)
        renderer.AddRegionToScene(other);
    renderer.Render(canvas, false, false);

    // The surface is detached and canvas state reset before the frame ends; the guard then
    // restores the original target.
    canvas.SetTargetSurface(nullptr);
    canvas.SetDefaultState();
    canvas.EndFrame();
    return true;
}

bool MapImageBuilder::Encode(const Pixel* pixels, const std::string& fileName, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    // Device pixels are 0xAARRGGBB; the image wants bytes red, green, blue, alpha.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // For example 0x80FF4020 becomes the bytes FF 40 20 80: red FF, green 40, blue 20, alpha
        // 80.
        rgba[i * 4] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(pixels[i]);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(pixels[i] >> 24);
    }
    Image image;
    BinaryWriter writer(1024);
    // Alpha is dropped by the change to RGB before writing; if any step or the writer fails, false
    // is returned with image_ unchanged.
    if (!image.Create(static_cast<unsigned int>(width), static_cast<unsigned int>(height), Image::FORMAT_RGBA,
                      rgba.data()) ||
        !image.ChangeFormat(Image::FORMAT_RGB) || !image.WriteTGA(writer) || writer.HasFailed())
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(writer.GetBuffer());
    // image_ is replaced only once the whole encoding has succeeded.
    image_.assign(bytes, bytes + writer.GetSize());
    if (fileName.empty())
        return true;
    ReplacingFile file(fileName);
    // When the file cannot be written, false is returned but the new in-memory image stays set.
    const bool written = file.Create() && file.File().WriteAt(0, image_.data(), image_.size()) && file.Commit();
    if (!written)
        LogMessage(LOG_ERROR, "Could not write the map image %s", fileName.c_str());
    return written;
}

} // namespace GAME
