#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "graphics/device/RenderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class Region;
class RenderSurface;

// Draws a region's level from straight above into an off-screen surface of the engine's render
// device and encodes the picture as a TGA image in memory: the region's map image and icon.
// Only the entities that belong on a map are drawn (DetailMapFilterFunction), in daylight,
// without grass, reflections or fog, on red; the top of the image is toward -Z.
//
// While it draws, it switches the engine's render filter and map rendering, the graphics
// engine's reflections and the canvas's target; each is as it was again when Build returns,
// whatever happened. One per map rebuild; main thread.
class GAME_API MapImageBuilder {
public:
    // The largest side, in pixels, of an image.
    static constexpr std::int64_t kMaxSide = 16384;

    MapImageBuilder() = default;
    ~MapImageBuilder();
    MapImageBuilder(const MapImageBuilder&) = delete;
    MapImageBuilder& operator=(const MapImageBuilder&) = delete;

    // Draws the region, then the others, over the area from min to max (region coordinates) at
    // that many pixels per unit, and encodes the picture. False, logged, with no image, when
    // there is no graphics engine, a side is below 1 or above kMaxSide pixels, or the device
    // makes no surface.
    bool Build(Region* region, const std::vector<Region*>& others, const Vec3& min, const Vec3& max,
               float pixelsPerUnit);
    // Makes the TGA image (24 bits) of 32-bit pixels, rows from the top, and with a file name
    // writes it to that file too. False when it cannot be encoded (the old image stays) or the
    // file cannot be written.
    bool Encode(const Pixel* pixels, const std::string& fileName, int width, int height);

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    std::uint32_t GetImageSize() const { return static_cast<std::uint32_t>(image_.size()); }
    const std::vector<std::uint8_t>& GetImage() const { return image_; }
    // Hands the image over; the builder keeps none.
    std::vector<std::uint8_t> TakeImage();
    void ReleaseImage();

private:
    // Everything after the size back to nothing.
    void Clear();
    // False when the device begins no frame.
    bool RenderRegion(GraphicsCanvas& canvas, const std::vector<Region*>& others);

    int width_ = 0;
    int height_ = 0;
    int extentX_ = 0;
    int extentZ_ = 0;
    Region* region_ = nullptr; // not owned
    Vec3 min_;
    Vec3 max_;
    RenderSurface* surface_ = nullptr; // owned through the render device while Build runs
    std::vector<Pixel> pixels_;
    std::vector<std::uint8_t> image_;
};

} // namespace GAME
