/*
 * Turns a region's map pictures into render-device textures and writes the icon record back out.
 * Minimap bytes come from a locked block of the world's map file and icon bytes from the icon
 * record; both go through DecodeTexture, which turns RGBA image bytes into device pixels. Release
 * hands a texture back to the device and nulls the pointer, so every path that replaces a texture
 * calls it first. The device-reset pair drops both textures, then remakes them from the kept
 * offsets and bytes.
 */
#include "world/regions/RegionMapData.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/files/File.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/Image.h"
#include "graphics/RenderDevice.h"
#include "world/World.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace GAME {

namespace {

RenderDevice* Device()
{
    // A null engine or graphics engine gives a null device, which the callers take as no textures
    // for now.
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

void Release(RenderTexture*& texture)
{
    if (texture == nullptr)
        return;
    // Without a device any more its resources went with it.
    if (RenderDevice* device = Device())
        device->DestroyTexture(texture);
    // The pointer is nulled even without a device, so a later Release or replacement never touches
    // a stale texture.
    texture = nullptr;
}

// A texture of an image file's bytes; null (logged) when they do not decode or the device makes
// none, and quietly null without a device.
RenderTexture* DecodeTexture(const void* bytes, std::size_t size, const char* what)
{
    RenderDevice* device = Device();
    if (device == nullptr || size == 0)
        return nullptr;
    Image image;
    // Image::Load takes an unsigned int length, so a larger block is refused as undecodable rather
    // than cut short.
    if (size > UINT_MAX || image.Load(bytes, static_cast<unsigned int>(size), Image::FORMAT_RGBA) != Image::ERROR_NONE) {
        LogMessage(LOG_WARNING, "The %s image (%zu bytes) could not be decoded", what, size);
        return nullptr;
    }
    // Image bytes are red, green, blue, alpha; device pixels 0xAARRGGBB.
    const std::uint8_t* rgba = image.GetBuffer();
    std::vector<Pixel> pixels(std::size_t(image.GetWidth()) * image.GetHeight());
    // Each pixel uses four source bytes; for example, bytes 10, 20, 30, 255 become 0xFF0A141E.
    for (std::size_t i = 0; i < pixels.size(); ++i, rgba += 4)
        pixels[i] = Pixel(rgba[3]) << 24 | Pixel(rgba[0]) << 16 | Pixel(rgba[1]) << 8 | Pixel(rgba[2]);
    RenderTexture* texture = device->CreateTexture(static_cast<int>(image.GetWidth()),
                                                   static_cast<int>(image.GetHeight()), pixels.data(), 1,
                                                   RENDER_USAGE_STATIC);
    if (texture == nullptr)
        LogMessage(LOG_WARNING, "The %s texture of %u by %u could not be made", what, image.GetWidth(),
                   image.GetHeight());
    return texture;
}

} // namespace

RegionMapData::~RegionMapData()
{
    ReleaseMinimapImage();
    Release(iconTexture_);
}

void RegionMapData::SetMinimapData(unsigned int offset, unsigned int size)
{
    minimapOffset_ = offset;
    minimapSize_ = size;
}

bool RegionMapData::LoadMinimap(const World* world)
{
    if (minimapSize_ == 0 || world == nullptr)
        return false;
    File* map = world->LockMapFile();
    if (map == nullptr)
        return false;
    const void* block = map->Lock(minimapOffset_, minimapSize_);
    RenderTexture* texture = block != nullptr ? DecodeTexture(block, minimapSize_, "minimap") : nullptr;
    // The block is unlocked and the map file released before the result is checked, so a failed
    // decode leaves neither of them locked.
    if (block != nullptr)
        map->Unlock();
    world->UnlockMapFile();
    if (texture == nullptr)
        return false;
    // The old texture is freed only once a new one exists, so a failed load keeps the previous
    // minimap.
    ReleaseMinimapImage();
    minimapTexture_ = texture;
    return true;
}

RenderTexture* RegionMapData::GetMinimapImage(const World* world, bool load)
{
    if (minimapTexture_ == nullptr && load)
        LoadMinimap(world);
    return minimapTexture_;
}

void RegionMapData::ReleaseMinimapImage()
{
    Release(minimapTexture_);
}

void RegionMapData::SaveIcon(ChunkedBinaryWriter& writer) const
{
    for (const std::uint32_t word : iconWords_)
        writer.WriteUInt32(word);
    writer.WriteUInt32(static_cast<std::uint32_t>(iconData_.size()));
    writer.WriteBytes(iconData_.data(), iconData_.size());
}

bool RegionMapData::LoadIcon(BinaryReader& reader)
{
    std::uint32_t words[3];
    for (std::uint32_t& word : words)
        word = reader.ReadUInt32();
    const std::int32_t size = reader.ReadInt32();
    // A negative count is read as empty. A positive count larger than the bytes left counts as
    // damage, and nothing is assigned, so the words, bytes and texture stay as they were.
    if (reader.HasFailed() || (size > 0 && std::size_t(size) > reader.GetRemaining()))
        return false;
    std::vector<std::uint8_t> data(size > 0 ? std::size_t(size) : 0);
    if (!data.empty())
        reader.ReadBytes(data.data(), data.size());
    std::copy(std::begin(words), std::end(words), std::begin(iconWords_));
    iconData_ = std::move(data);
    MakeIconTexture();
    return true;
}

void RegionMapData::SetIcon(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes)
{
    iconWords_[1] = width;
    iconWords_[2] = height;
    iconData_ = std::move(bytes);
    MakeIconTexture();
}

void RegionMapData::MakeIconTexture()
{
    Release(iconTexture_);
    iconTexture_ = DecodeTexture(iconData_.data(), iconData_.size(), "region icon");
}

void RegionMapData::PreDeviceReset()
{
    ReleaseMinimapImage();
    Release(iconTexture_);
}

void RegionMapData::PostDeviceReset(const World* world, bool reloadMinimap)
{
    // PreDeviceReset left the minimap null, so it is read again only when asked for; the icon is
    // always remade from its kept bytes.
    if (reloadMinimap && minimapTexture_ == nullptr)
        LoadMinimap(world);
    MakeIconTexture();
}

} // namespace GAME
