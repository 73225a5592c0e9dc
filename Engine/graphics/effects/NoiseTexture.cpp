/*
 * Reads a noise texture's size and layer settings from a record, owns the square RGBA render
 * surface made from them, and fills the noise generator's shader parameters for each pass. Layers
 * advance by time: each blends from a current to a next texture index and, on finishing a cycle,
 * steps on to a randomly chosen next index. The surface is released before each remake and on
 * destruction; without an engine or device, InitalizeSurface does nothing.
 */
#include "graphics/effects/NoiseTexture.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "core/system/Log.h"
#include "core/system/RandomGenerator.h"
#include "data/database/LoadTable.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <cmath>

namespace GAME {

GAME_DEFINE_CLASS(NoiseTexture, Object)

namespace {

// Null when the engine is not set up, so callers below check before use.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

RenderDevice* Device()
{
    GraphicsEngine* graphics = Graphics();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

struct ParameterNames {
    Name textureOffset = Name::Create("textureOffset");
    Name textureScale = Name::Create("textureScale");
    Name blendFactor = Name::Create("blendFactor");
    Name level = Name::Create("level");
    std::array<Name, 8> textures = {Name::Create("texture0"), Name::Create("texture1"), Name::Create("texture2"),
                                    Name::Create("texture3"), Name::Create("texture4"), Name::Create("texture5"),
                                    Name::Create("texture6"), Name::Create("texture7")};
};

const ParameterNames& Names()
{
    // Built on first use, so each name is created once for all calls.
    static const ParameterNames names;
    return names;
}

} // namespace

NoiseTexture::~NoiseTexture()
{
    ReleaseRenderSurface();
}

void NoiseTexture::Load(const LoadTable& table)
{
    const int size = table.GetInt("size", 0);
    // Zero and negative sizes become 0, which InitalizeSurface refuses with an error.
    size_ = size > 0 ? static_cast<unsigned int>(size) : 0;
    normalMap_ = table.GetBool("normalMap", false);
    for (unsigned int i = 0; i < kNumLayers; ++i) {
        // Missing elements give level and rate 0; a rate of 0 never advances that layer.
        layers_[i].level = table.GetArrayReal("levels", i, 0.0f);
        layers_[i].rate = table.GetArrayReal("rates", i, 0.0f);
    }
    InitalizeSurface();
}

void NoiseTexture::InitalizeSurface()
{
    RenderDevice* device = Device();
    if (device == nullptr)
        return;
    // Releasing first lets a second call, after a device reset, replace the old surface instead of
    // holding two.
    ReleaseRenderSurface();
    // A size of 0 would make the texel step 1/0; sizes past the device's largest textures would
    // only fail later and less clearly.
    if (size_ < 1 || size_ > kMaxSize) {
        LogMessage(LOG_ERROR, "Noise texture '%s' has size %u, outside 1 to %u: it is not drawn.", GetObjectName(), size_,
                   kMaxSize);
        return;
    }
    const int size = static_cast<int>(size_);
    surface_ = device->CreateTextureSurface(size, size, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
}

void NoiseTexture::ReleaseRenderSurface()
{
    if (surface_ == nullptr)
        return;
    if (RenderDevice* device = Device())
        device->DestroySurface(surface_);
    surface_ = nullptr;
}

void NoiseTexture::UpdateLayers(unsigned int count)
{
    AdvanceLayers(count, gEngine != nullptr ? gEngine->GetUpdateTime() : 0);
}

void NoiseTexture::AdvanceLayers(unsigned int count, int milliseconds)
{
    // A count of 0 would divide by zero in the modulo below.
    if (count == 0)
        return;
    const float seconds = static_cast<float>(milliseconds) * 0.001f;
    for (Layer& layer : layers_) {
        // Example: rate 0.5 cycles per second over 1500 ms adds 0.75.
        layer.blend += seconds * layer.rate;
        if (layer.blend < 1.0f)
            continue;
        layer.current = layer.next;
        // Only the fraction is kept: a blend of 2.3 becomes 0.3, stepping one texture however many
        // cycles passed.
        layer.blend -= std::trunc(layer.blend);
        // Random() % count may be 0, so next can equal current; the result stays in 0 to count -
        // 1.
        layer.next = (layer.current + static_cast<unsigned int>(Random()) % count) % count;
    }
}

void NoiseTexture::SetShaderParams(GraphicsShader2& shader, const RenderTexture* const* textures, int pass) const
{
    const ParameterNames& names = Names();
    const GraphicsEngine* graphics = Graphics();
    const bool onePass = graphics != nullptr && graphics->GetPixelShaderVersion() >= GraphicsEngine::PIXEL_SHADER_2_0;
    const Layer& l0 = layers_[0];
    const Layer& l1 = layers_[1];
    const Layer& l2 = layers_[2];
    const Layer& l3 = layers_[3];
    // textures must hold an entry for every index a layer can name, that is up to the count given
    // to AdvanceLayers.
    if (onePass) {
        for (unsigned int i = 0; i < kNumLayers; ++i) {
            // Layer i takes slots 2i (current) and 2i + 1 (next), and its scale is 1, 2, 4 or 8 by
            // its place in textureScale.
            shader.SetTexture(names.textures[2 * i], 0, textures[layers_[i].current]);
            shader.SetTexture(names.textures[2 * i + 1], 0, textures[layers_[i].next]);
        }
        shader.SetFloat4(names.blendFactor, 0, l0.blend, l1.blend, l2.blend, l3.blend);
        shader.SetFloat4(names.level, 0, l0.level, l1.level, l2.level, l3.level);
        shader.SetFloat4(names.textureScale, 0, 1.0f, 2.0f, 4.0f, 8.0f);
    } else {
        // Two layers a pass: the first in x (to z), the second in w; scales in x and y.
        const Layer& first = pass == 0 ? l0 : l2;
        const Layer& second = pass == 0 ? l1 : l3;
        shader.SetTexture(names.textures[0], 0, textures[first.current]);
        shader.SetTexture(names.textures[1], 0, textures[first.next]);
        shader.SetTexture(names.textures[2], 0, textures[second.current]);
        shader.SetTexture(names.textures[3], 0, textures[second.next]);
        shader.SetFloat4(names.blendFactor, 0, first.blend, first.blend, first.blend, second.blend);
        shader.SetFloat4(names.level, 0, first.level, first.level, first.level, second.level);
        if (pass == 0)
            shader.SetFloat4(names.textureScale, 0, 1.0f, 2.0f, 0.0f, 0.0f);
        else
            shader.SetFloat4(names.textureScale, 0, 4.0f, 8.0f, 0.0f, 0.0f);
    }
    // One texel in texture coordinates, e.g. 1/256 for size 256.
    shader.SetFloat(names.textureOffset, 0, 1.0f / static_cast<float>(size_));
}

const RenderTexture* NoiseTexture::GetTexture() const
{
    return surface_ != nullptr ? surface_->GetTexture() : nullptr;
}

} // namespace GAME
