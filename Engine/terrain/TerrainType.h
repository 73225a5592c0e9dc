#pragma once

#include "core/EngineApi.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/Color.h"
#include "core/objects/Object.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;

// The record behind one texture layer of a terrain: its ground texture and bump map, the grass
// blades that grow on it, its minimap colour, the surface a ray hit on it reports and an actor
// record name. Terrains own one per layer and destroy it through the object manager.
//
// Not copyable: the texture handles it holds are released once, by its destructor.
// Threads: made and loaded on the level-loading thread with its terrain; afterwards the main
// thread.
class GAME_API TerrainType : public Object {
    GAME_DECLARE_CLASS(TerrainType)
public:
    TerrainType() = default;
    ~TerrainType() override;
    TerrainType(const TerrainType&) = delete;
    TerrainType& operator=(const TerrainType&) = delete;

    // Reads the record's keys; loads no texture.
    void Load(const LoadTable& table) override;
    // The ground texture, the bump map (only for pixel shaders of version 2.0 and later) and the
    // blade texture, each when its file name is set.
    void LoadTextures();
    // Releases the bump map and loads it again when the hardware can use it.
    void ReloadBumpmaps();
    // With true, queues every texture with the resource loader; with false nothing.
    void PreLoad(bool mainFrustum);

    // "baseTexture" and "bumpTexture", each when present; the integer is not read.
    void SetShaderParams(GraphicsShader2* shader, int unused) const;
    // "baseTexture" to the blade texture when present, and "bladeHeight".
    void SetGrassShaderParams(GraphicsShader2* shader) const;

    // A blade variation for a seed: a pick weighted by the variation probabilities when there is
    // one per variation, else the seed modulo the variation count (0 without variations).
    unsigned int GetRandomTexture(int seed) const;

    unsigned int GetNumTextures() const { return unsigned(textures_.size()); }
    const GraphicsTexture* GetTexture(unsigned int i) const { return i < textures_.size() ? textures_[i] : nullptr; }
    unsigned int GetNumBumpMaps() const { return unsigned(bumpMaps_.size()); }
    const GraphicsTexture* GetBumpMapTexture(unsigned int i) const
    {
        return i < bumpMaps_.size() ? bumpMaps_[i] : nullptr;
    }
    const GraphicsTexture* GetBladeTexture() const { return bladeTexture_; }
    unsigned int GetNumBladeVariations() const { return bladeVariations_; }
    unsigned int GetBladeSpacing() const { return bladeSpacing_; }
    float GetBladeWidth() const { return bladeWidth_; }
    float GetBladeHeight() const { return bladeHeight_; }
    const Color& GetMiniMapColor() const { return miniMapColor_; }
    PhysicsSurface GetSurface() const { return surface_; }
    std::string GetActorName() const { return actorName_; }
    // The minimum blade opacity as a byte value (the record gives a percentage; values outside
    // 0..100 are held to a byte).
    unsigned char GetMinimumBladeOpacity() const;
    const std::vector<int>& GetVariationProbabilities() const { return variationProbabilities_; }
    const std::vector<float>& GetVariationClumpiness() const { return variationClumpiness_; }
    const std::vector<float>& GetNoiseScale() const { return noiseScale_; }
    const std::string& GetTextureFileName() const { return textureFileName_; }
    const std::string& GetBumpMapFileName() const { return bumpMapFileName_; }
    const std::string& GetBladeTextureFileName() const { return bladeTextureFileName_; }

    // The surface named by a record value; exact, case-sensitive names, anything else "other".
    static PhysicsSurface SurfaceFromName(const std::string& name);

private:
    void UnloadBumpmaps();
    void LoadBumpmap();

    std::vector<const GraphicsTexture*> textures_;
    std::vector<const GraphicsTexture*> bumpMaps_;
    Color miniMapColor_{0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<int> variationProbabilities_;
    std::vector<float> variationClumpiness_;
    std::vector<float> noiseScale_;
    const GraphicsTexture* bladeTexture_ = nullptr;
    int minimumBladeOpacity_ = 0; // percent
    unsigned int bladeSpacing_ = 0;
    unsigned int bladeVariations_ = 1;
    float bladeWidth_ = 1.0f;
    float bladeHeight_ = 1.5f;
    PhysicsSurface surface_ = PHYSICS_SURFACE_OTHER;
    std::string textureFileName_;
    std::string bumpMapFileName_;
    std::string bladeTextureFileName_;
    std::string actorName_;
};

} // namespace GAME
