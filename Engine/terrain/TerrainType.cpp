/*
 * Holds one terrain layer's record. Load reads its keys and file names, and LoadTextures turns
 * those names into graphics textures, so Load has to come first. PreLoad queues the loaded
 * textures, and SetShaderParams and SetGrassShaderParams bind them. The destructor hands every
 * loaded handle back to the graphics engine. GetRandomTexture and GetMinimumBladeOpacity derive
 * blade values from the record's numbers.
 */
#include "terrain/TerrainType.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <algorithm>

namespace GAME {

GAME_DEFINE_CLASS(TerrainType, Object)

namespace {

GraphicsEngine* Graphics()
{
    // The engine or its graphics engine may be absent; each caller checks for null and then does
    // nothing.
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// Bump maps need pixel shaders of version 2.0 or later.
bool CanUseBumpmaps(const GraphicsEngine& graphics)
{
    return graphics.GetPixelShaderVersion() >= GraphicsEngine::PIXEL_SHADER_2_0;
}

const RenderTexture* RenderTextureOf(const GraphicsTexture* texture)
{
    // A null texture gives a null render texture, so shaders are passed null rather than
    // dereferencing it here.
    return texture != nullptr ? texture->GetTexture() : nullptr;
}

} // namespace

TerrainType::~TerrainType()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
        return;
    for (const GraphicsTexture* texture : textures_)
        graphics->UnloadTexture(texture);
    for (const GraphicsTexture* texture : bumpMaps_)
        graphics->UnloadTexture(texture);
    graphics->UnloadTexture(bladeTexture_);
}

PhysicsSurface TerrainType::SurfaceFromName(const std::string& name)
{
    // A name's index in this table is its surface value, so "Grass" gives PhysicsSurface(1).
    static const char* const kNames[] = {"Unwalkable", "Grass", "Dirt", "Sand", "Snow", "Stone", "Wood", "Water"};
    for (int i = 0; i < int(std::size(kNames)); ++i) {
        if (name == kNames[i])
            return PhysicsSurface(i);
    }
    return PHYSICS_SURFACE_OTHER;
}

void TerrainType::Load(const LoadTable& table)
{
    Object::Load(table);
    actorName_ = table.GetValue("ActorName", "");
    minimumBladeOpacity_ = table.GetInt("MinimumBladeOpacity", 0);
    // Each list is cleared before the array read, so a second Load does not append to the first
    // record's values.
    variationProbabilities_.clear();
    table.GetArrayInt("VariationProbability", variationProbabilities_);
    variationClumpiness_.clear();
    table.GetArrayReal("VariationClumpiness", variationClumpiness_);
    noiseScale_.clear();
    table.GetArrayReal("NoiseScale", noiseScale_);
    bladeWidth_ = table.GetFloat("BladeWidth", 1.0f);
    bladeHeight_ = table.GetFloat("BladeHeight", 1.5f);
    bladeSpacing_ = static_cast<unsigned int>(table.GetInt("BladeSpacing", 0));
    bladeVariations_ = static_cast<unsigned int>(table.GetInt("BladeVariations", 1));
    // Minimap channels come as integers on 0..255 and are scaled to 0..1: 255 gives 1.0 and 128
    // gives about 0.502.
    const float scale = 1.0f / 255.0f;
    miniMapColor_.r = float(table.GetInt("minimapRed", 0)) * scale;
    miniMapColor_.g = float(table.GetInt("minimapGreen", 0)) * scale;
    miniMapColor_.b = float(table.GetInt("minimapBlue", 0)) * scale;
    miniMapColor_.a = 1.0f;
    bladeTextureFileName_ = table.GetValue("BladeTextureFileName", "");
    // Only the first texture and bump map file names of the record are read.
    textureFileName_ = table.GetValue("TextureFileName1", "");
    bumpMapFileName_ = table.GetValue("BumpMapFileName1", "");
    surface_ = SurfaceFromName(table.GetValue("surfaceType", ""));
}

void TerrainType::LoadBumpmap()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr || bumpMapFileName_.empty() || !CanUseBumpmaps(*graphics))
        return;
    // A failed load leaves the list as it was, so GetNumBumpMaps can stay 0.
    if (const GraphicsTexture* texture = graphics->LoadTexture(bumpMapFileName_))
        bumpMaps_.push_back(texture);
}

void TerrainType::UnloadBumpmaps()
{
    if (GraphicsEngine* graphics = Graphics()) {
        for (const GraphicsTexture* texture : bumpMaps_)
            graphics->UnloadTexture(texture);
    }
    // The list is emptied in either case, so the following LoadBumpmap starts from none.
    bumpMaps_.clear();
}

void TerrainType::LoadTextures()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
        return;
    if (!textureFileName_.empty()) {
        if (const GraphicsTexture* texture = graphics->LoadTexture(textureFileName_))
            textures_.push_back(texture);
    }
    LoadBumpmap();
    // The blade texture is loaded only while none is held.
    if (!bladeTextureFileName_.empty() && bladeTexture_ == nullptr)
        bladeTexture_ = graphics->LoadTexture(bladeTextureFileName_);
}

void TerrainType::ReloadBumpmaps()
{
    UnloadBumpmaps();
    LoadBumpmap();
}

void TerrainType::PreLoad(bool mainFrustum)
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    // Textures are queued only for the main frustum, each at high priority.
    if (!mainFrustum || loader == nullptr)
        return;
    for (const GraphicsTexture* texture : textures_)
        loader->EnqueueResource(texture, RESOURCE_PRIORITY_HIGH, true);
    for (const GraphicsTexture* texture : bumpMaps_)
        loader->EnqueueResource(texture, RESOURCE_PRIORITY_HIGH, true);
    if (bladeTexture_ != nullptr)
        loader->EnqueueResource(bladeTexture_, RESOURCE_PRIORITY_HIGH, true);
}

void TerrainType::SetShaderParams(GraphicsShader2* shader, int) const
{
    // The names are created once, on the first call, and reused afterwards.
    static const Name baseTexture = Name::Create("baseTexture");
    static const Name bumpTexture = Name::Create("bumpTexture");
    if (shader == nullptr)
        return;
    // Only the first entry of each list is bound, at index 0.
    if (!textures_.empty())
        shader->SetTexture(baseTexture, 0, RenderTextureOf(textures_.front()));
    if (!bumpMaps_.empty())
        shader->SetTexture(bumpTexture, 0, RenderTextureOf(bumpMaps_.front()));
}

void TerrainType::SetGrassShaderParams(GraphicsShader2* shader) const
{
    static const Name baseTexture = Name::Create("baseTexture");
    static const Name bladeHeight = Name::Create("bladeHeight");
    if (shader == nullptr)
        return;
    if (bladeTexture_ != nullptr)
        shader->SetTexture(baseTexture, 0, RenderTextureOf(bladeTexture_));
    // The blade height is set even when no blade texture is bound.
    shader->SetFloat(bladeHeight, 0, bladeHeight_);
}

unsigned int TerrainType::GetRandomTexture(int seed) const
{
    // Weighted picking needs exactly one probability per variation; otherwise the seed is reduced
    // modulo the variation count.
    if (variationProbabilities_.size() != bladeVariations_) {
        // A record may give no variations at all; there is then only variation 0.
        return bladeVariations_ == 0 ? 0 : static_cast<unsigned int>(seed) % bladeVariations_;
    }
    // The weights are summed in long long so that large weights do not overflow int.
    long long sum = 0;
    for (int probability : variationProbabilities_)
        sum += probability;
    if (sum == 0)
        return 0;
    // For example, weights {1, 3} give a sum of 4; seed 6 gives r = 2, which falls in [1, 4), so
    // variation 1 is returned. A negative seed leaves r negative, no range holds it, and the
    // result is 0.
    const long long r = static_cast<long long>(seed) % sum;
    long long start = 0;
    for (std::size_t i = 0; i < variationProbabilities_.size(); ++i) {
        const long long end = start + variationProbabilities_[i];
        if (start <= r && r < end)
            return static_cast<unsigned int>(i);
        start = end;
    }
    return 0;
}

unsigned char TerrainType::GetMinimumBladeOpacity() const
{
    // Percent to byte: 50 gives 127.5, which the cast truncates to 127, and 150 gives 382.5, which
    // is held to 255.
    const float value = float(minimumBladeOpacity_) * 0.01f * 255.0f;
    return static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
}

} // namespace GAME
