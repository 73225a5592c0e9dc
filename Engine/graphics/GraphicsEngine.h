#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "core/math/Vec3.h"
#include "core/threads/Timer.h"
#include "graphics/FrameRateMeter.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/RenderDevice.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace GAME {

class BaseResourceManager;
class Display;
class GraphicsAnim;
class GraphicsCanvas;
class GraphicsFont;
class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class Options;
class ResourceLoader;
template <class T>
class ResourceManager;

// Figures of the last frames, for statistics.
struct GAME_API GraphicsStats {
    float physicalMemoryUsedMB = 0.0f;
    float freeVideoMemoryMB = 0.0f;
    float framesPerSecond = 0.0f;
    int faces = 0;
    float facesPerSecond = 0.0f;
    int drawCalls = 0;
    int reflections = 0;
};

// Owns the render device, the 2D canvas and the managers of the graphics resources. It makes the
// device at start-up, turns the player's options into device settings, a hardware generation and
// quality switches, runs the graphics side of the frame (video-memory check, canvas frame,
// display widgets, statistics), evicts resources when video memory runs low, saves screenshots,
// and releases and rebuilds its device resources around a device reset.
//
// Threads: main thread, except LoadTexture, UnloadTexture, LoadShader2, UnloadShader2, LoadFont,
// UnloadFont, GetTextureReduction, GetGenerationName, GetMaxNumBones, the default textures and
// GetRenderDevice, which the resource loader's thread uses too (textures, shaders, fonts and meshes
// load there).
class GAME_API GraphicsEngine {
public:
    enum PixelShaderVersion : int {
        PIXEL_SHADER_NONE = 0,
        PIXEL_SHADER_1_1 = 1,
        PIXEL_SHADER_1_3 = 3,
        PIXEL_SHADER_1_4 = 4,
        PIXEL_SHADER_2_0 = 5,
        PIXEL_SHADER_3_0 = 6,
    };

    static constexpr unsigned int kMinimumVideoMemory = 0x3900000; // 57 MiB
    static constexpr int kSurfaceAttempts = 100;
    static constexpr int kDefaultTextureSize = 64;
    static constexpr int kEmptyTextureSize = 16;

    GraphicsEngine();
    virtual ~GraphicsEngine();
    GraphicsEngine(const GraphicsEngine&) = delete;
    GraphicsEngine& operator=(const GraphicsEngine&) = delete;

    // Loads the back end and makes the primary surface. False when the library does not load,
    // the device does not initialise or no surface can be made in 100 attempts; ends the process
    // with a fatal error when the hardware generation is unknown or video memory below 57 MiB.
    virtual bool CreateDevice(void* window, const GraphicsEngineSettings& settings);
    virtual bool Initialize(void* window, const GraphicsEngineSettings& settings, ResourceLoader* loader);

    // The frame; `render` false (an idle engine) skips drawing the display.
    virtual void Update(bool render);
    virtual void PresentSurface();

    // Resources by name, counted; null without a manager.
    const GraphicsTexture* LoadTexture(const std::string& name);
    void UnloadTexture(const GraphicsTexture* texture);
    // Shaders carry the state of their application (Begin levels, parameters), so their users get
    // them to change.
    GraphicsShader2* LoadShader2(const std::string& name);
    void UnloadShader2(const GraphicsShader2* shader);
    const GraphicsFont* LoadFont(const std::string& name);
    void UnloadFont(const GraphicsFont* font);
    // The font "Fonts/Arial.fnt", loaded at start-up.
    const GraphicsFont* GetDefaultFont() const { return defaultFont_; }
    void ReloadAllResources();
    virtual void UnloadUnreferencedResources();
    void EvictOldResources(unsigned int frames);
    void ListLoadedResources();
    void WriteResourceLog(FILE* file);
    ResourceManager<GraphicsTexture>* GetTextureManager() const { return textureManager_.get(); }
    const GraphicsAnim* LoadAnimation(const std::string& name);
    void UnloadAnimation(const GraphicsAnim* animation);
    ResourceManager<GraphicsAnim>* GetAnimationManager() const { return animationManager_.get(); }
    ResourceManager<GraphicsShader2>* GetShaderManager() const { return shaderManager_.get(); }
    const GraphicsMesh* LoadMesh(const std::string& name);
    void UnloadMesh(const GraphicsMesh* mesh);
    ResourceManager<GraphicsMesh>* GetMeshManager() const { return meshManager_.get(); }
    ResourceManager<GraphicsFont>* GetFontManager() const { return fontManager_.get(); }

    // Video memory: evicts resources not used lately when the device runs short. Each frame,
    // and after every budget pass of the managers.
    void CheckVideoMemory();
    // The age in frames past which a resource is evicted with that much video memory free;
    // nothing at 64 MiB or more.
    static std::optional<unsigned int> GetEvictionAge(unsigned int freeBytes);

    void ForceDeviceReset();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();

    void SetDisplay(const Display* display) { display_ = display; }
    GraphicsCanvas* GetCanvas() const { return canvas_.get(); }
    RenderDevice* GetRenderDevice() const { return device_; }
    RenderSurface* GetPrimarySurface() const { return primarySurface_; }
    RenderVertexDeclaration* GetBasicVertexDeclaration() const { return basicDeclaration_; }
    GraphicsShader2* GetBasicShader() const { return basicShader_; }
    // The overlay shader, or the basic shader when the overlay shader did not load.
    GraphicsShader2* GetOverlayShader() const;
    RenderTexture* GetDefaultTexture() const { return defaultTexture_.load(std::memory_order_acquire); }
    RenderTexture* GetEmptyTexture() const { return emptyTexture_.load(std::memory_order_acquire); }
    int GetWidth() const { return settings_.width; }
    int GetHeight() const { return settings_.height; }
    bool IsFullscreen() const { return (settings_.flags & RenderDeviceSettings::FULL_SCREEN) != 0; }
    const RenderDeviceSettings& GetDeviceSettings() const { return settings_; }

    // Switches.
    void EnableStats(bool enabled) { stats_ = enabled; }
    bool AreStatsEnabled() const { return stats_; }
    void EnableWireframe(bool enabled) { wireframe_ = enabled; }
    bool IsWireframeEnabled() const { return wireframe_; }
    void EnableVerticalSync(bool enabled);
    void EnableShadows(bool enabled) { shadows_ = enabled; }
    bool AreShadowsEnabled() const { return shadows_; }
    void EnableLighting(bool enabled) { lighting_ = enabled; }
    bool IsLightingEnabled() const { return lighting_; }
    void EnableRendering(bool enabled) { rendering_ = enabled; }
    bool IsRenderingEnabled() const { return rendering_; }
    void EnableTerrain(bool enabled) { terrain_ = enabled; }
    bool IsTerrainEnabled() const { return terrain_; }
    void EnableGrass(bool enabled) { grass_ = enabled; }
    bool IsGrassEnabled() const { return grass_; }
    void EnableGridTiles(bool enabled) { gridTiles_ = enabled; }
    bool AreGridTilesEnabled() const { return gridTiles_; }
    void EnableMeshes(bool enabled) { meshes_ = enabled; }
    bool AreMeshesEnabled() const { return meshes_; }
    void EnableEffects(bool enabled) { effects_ = enabled; }
    bool AreEffectsEnabled() const { return effects_; }
    void EnableDecals(bool enabled) { decals_ = enabled; }
    bool AreDecalsEnabled() const { return decals_; }
    void EnableWater(bool enabled) { water_ = enabled; }
    bool IsWaterEnabled() const { return water_; }
    void EnableShowLights(bool enabled) { showLights_ = enabled; }
    bool IsShowLightsEnabled() const { return showLights_; }
    void EnableShowBoundingBoxes(bool enabled) { showBoundingBoxes_ = enabled; }
    bool IsShowBoundingBoxesEnabled() const { return showBoundingBoxes_; }
    void EnableRegionList(bool enabled) { regionList_ = enabled; }
    bool IsRegionListEnabled() const { return regionList_; }
    void EnableTransparency(bool enabled) { transparency_ = enabled; }
    bool IsTransparencyEnabled() const { return transparency_; }
    void EnableReflections(bool enabled) { reflections_ = enabled; }
    bool AreReflectionsEnabled() const { return reflections_; }
    void EnableFog(bool enabled) { fog_ = enabled; }
    bool IsFogEnabled() const { return fog_; }
    void SetShadowDebugging(bool enabled) { shadowDebugging_ = enabled; }
    bool GetShadowDebugging() const { return shadowDebugging_; }
    void SetOptimizationTest(bool enabled) { optimizationTest_ = enabled; }
    bool GetOptimizationTest() const { return optimizationTest_; }
    bool UseLowQualityLighting() const { return lowQualityLighting_; }
    bool UseLowQualityTerrain() const { return lowQualityTerrain_; }
    void IncrementReflectionCount(int count) { reflectionsThisFrame_ += count; }
    int GetShadowMapSize() const { return shadowMapSize_; }
    int GetSmallShadowMapSize() const { return smallShadowMapSize_; }

    // Fog, read by the renderers.
    void SetFogColor(float r, float g, float b) { fogColour_ = Color(r, g, b, 1.0f); }
    const Color& GetFogColor() const { return fogColour_; }
    void SetDepthFog(float a, float b, float c) { depthFog_ = Vec3(a, b, c); }
    const Vec3& GetDepthFog() const { return depthFog_; }
    void SetHeightFog(float a, float b, float c) { heightFog_ = Vec3(a, b, c); }
    const Vec3& GetHeightFog() const { return heightFog_; }

    // Hardware generations.
    RenderGenerationId GetGenerationId() const { return generation_.load(); }
    const char* GetGenerationName() const { return RenderDevice::GetNameForGeneration(generation_.load()); }
    void SetGeneration(RenderGenerationId id);
    void SetGeneration(const char* name) { SetGeneration(RenderDevice::GetGenerationForName(name)); }
    PixelShaderVersion GetPixelShaderVersion() const;
    int GetMaxNumBones() const;

    // Texture reduction: the global value, plus the value of the first directory a path begins
    // with, never below 0. Any thread.
    void SetTextureReduction(int reduction);
    int GetTextureReduction() const { return textureReduction_.load(std::memory_order_relaxed); }
    void SetDirectoryTextureReduction(const std::string& directory, int reduction);
    int GetTextureReduction(const std::string& path) const;

    // 2D layouts made for 1024 by 768, scaled to the current size.
    void GetResAdjRect(const Rect& in, Rect& out) const;
    // Scales the floats the null-terminated list points to.
    void GetResAdjValuesX(float* first, ...) const;
    void GetResAdjValuesY(float* first, ...) const;
    bool IsDownsizing() const { return settings_.width < 1024 || settings_.height < 768; }

    // Writes the primary surface (or another) as a TGA file of that name in the user's folder.
    // False when the name is refused (empty, absolute, with ".." or a control character), a file
    // of that name exists already, or it cannot be written.
    bool SaveScreenShot(const char* name);
    bool SaveRenderSurface(const char* name, RenderSurface* surface);

    void GetStats(GraphicsStats& stats) const;
    void SetOptionsToDefaults(Options* options) const;
    void UpdateFromOptions();

    // How long a failed attempt at the primary surface waits before the next; tests shorten it.
    void SetRetryDelay(std::chrono::milliseconds delay) { retryDelay_ = delay; }

private:
    struct DirectoryReduction {
        std::string directory;
        int reduction = 0;
    };

    // The current settings with the options laid over them.
    RenderDeviceSettings OverlayOptions(const RenderDeviceSettings& base) const;
    void SaveOptions();
    void CreateDefaultTextures();
    void DestroyDefaultTextures();
    void AddStatisticTexts();
    // The manager listed under a heading of the resource lists; null for none.
    BaseResourceManager* ManagerOfSection(const char* section) const;
    // Every manager whose budget pass also checks video memory.
    std::vector<BaseResourceManager*> EvictionList() const;

    RenderDevice* device_ = nullptr;
    RenderDeviceSettings settings_;
    // Read by the loader's thread as shaders pick their block.
    std::atomic<RenderGenerationId> generation_{RENDER_GENERATION_UNKNOWN};
    RenderSurface* primarySurface_ = nullptr;
    std::unique_ptr<GraphicsCanvas> canvas_;
    std::unique_ptr<ResourceManager<GraphicsTexture>> textureManager_;
    std::unique_ptr<ResourceManager<GraphicsAnim>> animationManager_;
    std::unique_ptr<ResourceManager<GraphicsShader2>> shaderManager_;
    std::unique_ptr<ResourceManager<GraphicsFont>> fontManager_;
    const GraphicsFont* defaultFont_ = nullptr; // counted with the font manager
    GraphicsShader2* basicShader_ = nullptr;   // counted with the shader manager
    GraphicsShader2* overlayShader_ = nullptr; // counted with the shader manager
    std::unique_ptr<ResourceManager<GraphicsMesh>> meshManager_;
    const Display* display_ = nullptr;
    RenderVertexDeclaration* basicDeclaration_ = nullptr;
    // Read by the loader's thread when a texture falls back to them.
    std::atomic<RenderTexture*> defaultTexture_{nullptr};
    std::atomic<RenderTexture*> emptyTexture_{nullptr};
    void* window_ = nullptr;

    FrameRateMeter frameRate_;
    std::atomic<int> textureReduction_{0};
    mutable std::mutex reductionLock_; // guards the directory list
    std::vector<DirectoryReduction> directoryReductions_;

    bool showLights_ = false;
    bool showBoundingBoxes_ = false;
    bool regionList_ = false;
    bool wireframe_ = false;
    bool stats_ = false;
    bool shadows_ = true;
    bool lighting_ = true;
    bool rendering_ = true;
    bool reflections_ = true;
    bool fog_ = false;
    bool terrain_ = true;
    bool grass_ = true;
    bool gridTiles_ = true;
    bool meshes_ = true;
    bool effects_ = true;
    bool decals_ = true;
    bool water_ = true;
    bool transparency_ = true;
    bool lowQualityTerrain_ = false;
    bool lowQualityLighting_ = false;
    bool shadowDebugging_ = false;
    bool optimizationTest_ = false;

    int reflectionsThisFrame_ = 0;
    int reflectionsLastFrame_ = 0;

    Color fogColour_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 depthFog_;
    Vec3 heightFog_;
    int shadowMapSize_ = 1024;
    int smallShadowMapSize_ = 512;
    std::chrono::milliseconds retryDelay_{100};
};

} // namespace GAME
