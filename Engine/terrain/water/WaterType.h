#pragma once

#include "core/EngineApi.h"
#include "core/math/IntVec3.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsEngine;
class GraphicsShader2;
class GraphicsTexture;
class NoiseTexture;

// The look and flow of one kind of water, shared by name by every layer and river that uses it:
// colour, depth-dependent opacity, texture scale and scrolling, flow speed and direction, and a
// sky texture for reflections. WaterTypeManager keeps the counted table of types; layers and
// rivers hold references taken there.
//
// Threads: made and loaded on a level-loading thread (under the manager's lock; the noise
// generator guards its own table); Update and
// SetShaderParams on the main thread, once the levels that use it have been handed over.
class GAME_API WaterType {
public:
    static constexpr const char* kDefaultSkyTexture = "Effects/EnvironmentMaps/SkyBright.tex";
    static constexpr const char* kDefaultNoiseRecord = "Records/WaterType/NoiseTextures/defaultWaves.dbr";

    WaterType();
    explicit WaterType(const std::string& name);
    // Values and names only: the copy's texture phase and sky texture start empty.
    WaterType(const WaterType& other);
    WaterType& operator=(const WaterType& other);
    ~WaterType();

    // Every value back to its default; the name stays.
    void SetDefaultValues();

    // The type record of a level's water data. False only when the record runs past the end of
    // the data; a name longer than the format allows reads as empty.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;

    // The sky texture through the graphics engine and the noise texture through the noise
    // generator; nothing without a graphics engine. A sky texture or noise record name that
    // reaches outside the data folder is refused with a warning.
    void LoadResources();
    void ReloadSkyMap();
    // Releases the noise texture and acquires it again from the noise record.
    void ReloadNoise();

    // Advances the texture phase once per engine frame (later calls in the same frame do nothing).
    void Update();
    // "surfaceParams", "waterColor", "textureScale", "textureDirection", "depthParams",
    // "textureOffset", "skyTexture" and, with a noise texture, "bumpTexture" (the noise texture is
    // then marked to be redrawn). The region offset lines textures up across region borders.
    void SetShaderParams(GraphicsShader2& shader, const IntVec3& regionOffset) const;

    // Shallow opacity at the start depth rising to deep opacity at the end depth.
    float CalculateOpacity(float depth) const;
    // The flow direction scaled by the flow speed, in the X-Z plane.
    Vec2 CalculateVelocity() const;
    // The texture scales as drawing uses them: a stored scale of 0 or one that is not finite
    // counts as 1.0 (the scale of water without a type).
    Vec2 GetUsableTextureScale() const;

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetSkyTextureName() const { return skyTextureName_; }
    float GetTexturePhase() const { return texturePhase_; }
    const GraphicsTexture* GetSkyTexture() const { return skyTexture_; }
    const NoiseTexture* GetNoiseTexture() const { return noiseTexture_; }

    // Plain field access: the noise record, opacities and depths, flow speed and direction
    // (degrees), the three surface parameters, the texture scales (U, V) and the colour.
    const std::string& NoiseTextureName() const { return noiseTextureName_; }
    std::string& NoiseTextureName() { return noiseTextureName_; }
    float MinDepthOpacity() const { return shallowOpacity_; }
    float& MinDepthOpacity() { return shallowOpacity_; }
    float MaxDepthOpacity() const { return deepOpacity_; }
    float& MaxDepthOpacity() { return deepOpacity_; }
    float MinDepth() const { return startDepth_; }
    float& MinDepth() { return startDepth_; }
    float MaxDepth() const { return endDepth_; }
    float& MaxDepth() { return endDepth_; }
    float ScrollSpeed() const { return flowSpeed_; }
    float& ScrollSpeed() { return flowSpeed_; }
    float Smoothness() const { return surfaceParams_.x; }
    float& Smoothness() { return surfaceParams_.x; }
    float Specularity() const { return surfaceParams_.y; }
    float& Specularity() { return surfaceParams_.y; }
    float Reflectivity() const { return surfaceParams_.z; }
    float& Reflectivity() { return surfaceParams_.z; }
    float Direction() const { return flowDirection_; }
    float& Direction() { return flowDirection_; }
    const Vec2& TextureScale() const { return textureScale_; }
    Vec2& TextureScale() { return textureScale_; }
    const Vec3& WaterColor() const { return color_; }
    Vec3& WaterColor() { return color_; }

private:
    void CopyValues(const WaterType& other);
    void LoadSkyMap(GraphicsEngine& graphics);
    void LoadNoise();
    void UnloadSkyMap();
    void ReleaseNoise();

    float shallowOpacity_ = 0.0f;
    float deepOpacity_ = 0.8f;
    float startDepth_ = 0.0f;
    float endDepth_ = 5.0f;
    float flowSpeed_ = 1.0f;
    Vec3 surfaceParams_{4.0f, 100.0f, 1.0f};
    float flowDirection_ = 0.0f;
    Vec2 textureScale_{16.0f, 16.0f};
    Vec3 color_{1.0f, 1.0f, 1.0f};
    std::string name_;
    std::string skyTextureName_ = kDefaultSkyTexture;
    std::string noiseTextureName_ = kDefaultNoiseRecord;
    float texturePhase_ = 0.0f;
    unsigned int lastFrame_ = 0;
    const GraphicsTexture* skyTexture_ = nullptr; // counted with the graphics engine
    NoiseTexture* noiseTexture_ = nullptr;        // counted with the noise generator
};

} // namespace GAME
