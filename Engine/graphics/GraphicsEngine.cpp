/*
 * Sets up and runs the render device for the game: CreateDevice makes the device and its primary
 * surface, then Initialize builds the five resource managers, the 2D canvas, default textures,
 * shaders and renderer resources. Each Update keeps managers within budget, evicts under
 * video-memory pressure, applies the player's options and draws the display through the canvas.
 * Options decide resolution, shadow map sizes, texture reduction and a hardware generation, and a
 * change of generation reloads shaders, meshes, world data and textures. PreDeviceReset gives
 * device objects back and PostDeviceReset remakes them and reloads resources that failed with a
 * lost device. It also scales layout values from a 1024 by 768 base and saves surfaces as TGA
 * files in the user's folder without overwriting.
 */
#include "graphics/GraphicsEngine.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "core/system/SystemFunctions.h"
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/localization/LocalizationManager.h"
#include "data/resources/ResourceManager.h"
#include "data/streams/BinaryWriter.h"
#include "entities/effects/EffectResource.h"
#include "graphics/Display.h"
#include "graphics/GraphicsNoiseGen.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Image.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/fonts/GraphicsFont.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/GraphicsShadowMapRenderer.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace GAME {

namespace {

// These limits drive GetEvictionAge: below 24 MiB free the eviction age grows with the free
// memory, from 24 MiB up to 64 MiB the managers are asked to evict with an age of 600 frames, and
// at 64 MiB or more nothing is evicted for memory.
constexpr unsigned int kLowVideoMemory = 0x1800000;    // 24 MiB
constexpr unsigned int kShortVideoMemory = 0x4000000;  // 64 MiB
constexpr unsigned int kShortVideoMemoryFrames = 600;

// Null when there is no engine; every caller here checks for null before reading or changing
// options.
Options* CurrentOptions()
{
    return gEngine != nullptr ? gEngine->GetOptions() : nullptr;
}

bool IsEditorMode()
{
    return gEngine != nullptr && gEngine->IsEditorMode();
}

// Any value other than low or high prints as "Medium" in the statistics.
const char* QualityName(Options::Quality quality)
{
    switch (quality) {
    case Options::QUALITY_LOW:
        return "Low";
    case Options::QUALITY_HIGH:
        return "High";
    default:
        return "Medium";
    }
}

// A screenshot name stays inside the user's folder.
bool IsScreenShotName(const std::string& name)
{
    // An empty name, or one starting with a separator and so naming an absolute path, is refused.
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    // Control characters, bytes below 0x20 and 0x7F, are refused anywhere; the cast to unsigned
    // keeps bytes above 0x7F allowed.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    // Splits on both '/' and '\\' and refuses any part that is exactly "..". Example:
    // "shots/../x.tga" yields "shots" then ".." and is refused, while "shots/x..tga" passes
    // because no part is exactly "..".
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Writes the bytes to a new file; an existing file of that name is left alone.
bool WriteNewFile(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    // O_EXCL with O_CREAT makes open fail when the path already exists, so an earlier file is
    // never overwritten; O_CLOEXEC keeps the descriptor out of child processes, and the 0644 mode
    // is further narrowed by the process umask.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    bool written = true;
    // write may store fewer bytes than asked, so the loop advances done by each count until all
    // are out; a call interrupted by a signal is retried, and a zero or failing count ends the
    // loop as a failure.
    for (std::size_t done = 0; done < size && written;) {
        const ssize_t count = write(file, bytes + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        if (written)
            done += static_cast<std::size_t>(count);
    }
    // A failed close counts as a failed write too; on any failure the partly written file is
    // removed so no truncated image remains under that name.
    written = close(file) == 0 && written;
    if (!written)
        unlink(path.c_str());
    return written;
}

} // namespace

GraphicsEngine::GraphicsEngine() = default;

GraphicsEngine::~GraphicsEngine()
{
    // Resources give their device objects back before the device goes; meshes hold shaders and
    // textures, shaders hold textures.
    meshManager_.reset();
    // The scene renderer's resources are given back only when the shader manager exists, and the
    // shadow-map renderer's only when the texture manager exists; both managers are made by
    // Initialize, not by CreateDevice.
    if (shaderManager_ != nullptr)
        GraphicsSceneRenderer::DestroyResources(*this);
    GraphicsNormalRenderer::DestroyRenderTargets();
    if (textureManager_ != nullptr)
        GraphicsShadowMapRenderer::DestroyResources(*this);
    // The engine's own shader and font references are dropped while their managers still exist;
    // Unload ignores them once a manager is gone.
    UnloadShader2(basicShader_);
    UnloadShader2(overlayShader_);
    UnloadFont(defaultFont_);
    // The canvas holds its filter shader.
    canvas_.reset();
    shaderManager_.reset();
    fontManager_.reset();
    animationManager_.reset();
    textureManager_.reset();
    // Objects made directly on the device, outside any manager, go after the managers, and the
    // device itself is destroyed last.
    if (device_ != nullptr) {
        if (basicDeclaration_ != nullptr)
            device_->DestroyVertexDeclaration(basicDeclaration_);
        DestroyDefaultTextures();
        if (primarySurface_ != nullptr)
            device_->DestroySurface(primarySurface_);
    }
    RenderDevice::Destroy(device_);
}

// --- Start-up ---

bool GraphicsEngine::CreateDevice(void* window, const GraphicsEngineSettings& settings)
{
    // The device is made from the library named in the settings; when it fails to initialise,
    // device_ stays set and the destructor destroys it.
    device_ = RenderDevice::Create(settings.libraryName.c_str());
    if (device_ == nullptr)
        return false;
    if (!device_->Initialize()) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Couldn't initialize the rendering device");
        return false;
    }

    window_ = window;
    Options* options = CurrentOptions();
    // With a zero width or height the stored options are reset to this machine's defaults and
    // saved before the first attempt.
    if ((settings.width == 0 || settings.height == 0) && options != nullptr) {
        SetOptionsToDefaults(options);
        SaveOptions();
    }
    // settings_ starts from the caller's size and flags; OverlayOptions replaces them from the
    // options whenever options exist.
    settings_ = RenderDeviceSettings{};
    settings_.width = settings.width;
    settings_.height = settings.height;
    settings_.flags = (settings.fullScreen ? RenderDeviceSettings::FULL_SCREEN : 0) |
                      (settings.syncToRefresh ? RenderDeviceSettings::SYNC_TO_REFRESH : 0);

    // Each attempt first tries the player's options; if that fails they are reset to defaults and
    // tried again, and saved only when the defaults worked. Between failed attempts it waits
    // retryDelay_ and re-initialises the device. On success settings_ becomes exactly what was
    // used, so UpdateFromOptions later sees no difference and does not reset.
    for (int attempt = 0; attempt < kSurfaceAttempts; ++attempt) {
        RenderDeviceSettings tried = OverlayOptions(settings_);
        primarySurface_ = device_->CreatePrimarySurface(window, tried);
        if (primarySurface_ == nullptr && options != nullptr) {
            // The player's options may name what this machine cannot do: its defaults may.
            SetOptionsToDefaults(options);
            tried = OverlayOptions(settings_);
            primarySurface_ = device_->CreatePrimarySurface(window, tried);
            if (primarySurface_ != nullptr)
                SaveOptions();
        }
        if (primarySurface_ != nullptr) {
            settings_ = tried;
            break;
        }
        std::this_thread::sleep_for(retryDelay_);
        device_->Initialize();
    }
    if (primarySurface_ == nullptr) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Couldn't create the primary rendering surface");
        return false;
    }

    // Generation and memory are checked only once a surface exists; an unknown generation or less
    // than kMinimumVideoMemory ends the program with a localised message instead of returning
    // false.
    if (device_->GetGenerationId() == RENDER_GENERATION_UNKNOWN || device_->GetTotalVideoMemory() < kMinimumVideoMemory)
        ShowFatalErrorAndExit(LocalizationManager::Instance()->GetText("tagInstallerText35"));
    return true;
}

bool GraphicsEngine::Initialize(void* window, const GraphicsEngineSettings&, ResourceLoader* loader)
{
    // CreateDevice must have succeeded first; the settings passed here are not read.
    if (device_ == nullptr || primarySurface_ == nullptr)
        return false;
    device_->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    device_->Clear(RENDER_CLEAR_COLOR);

    textureManager_ = std::make_unique<ResourceManager<GraphicsTexture>>(loader);
    animationManager_ = std::make_unique<ResourceManager<GraphicsAnim>>(loader);
    shaderManager_ = std::make_unique<ResourceManager<GraphicsShader2>>(loader);
    meshManager_ = std::make_unique<ResourceManager<GraphicsMesh>>(loader);
    fontManager_ = std::make_unique<ResourceManager<GraphicsFont>>(loader);
    LogCategoryMessage(LOG_INFO, gLogGraphics, "%s", device_->GetDescription());
    canvas_ = std::make_unique<GraphicsCanvas>(device_, primarySurface_);
    // The default font loads through fontManager_, so the managers must be made before this line.
    defaultFont_ = LoadFont("Fonts/Arial.fnt");

    // Every render switch starts on and every debug switch off; AddStatisticTexts lists the
    // switches that are off, so "Fog disabled" shows from the start.
    shadows_ = lighting_ = rendering_ = reflections_ = terrain_ = grass_ = gridTiles_ = true;
    meshes_ = effects_ = decals_ = water_ = transparency_ = true;
    showLights_ = showBoundingBoxes_ = regionList_ = wireframe_ = stats_ = fog_ = false;
    shadowDebugging_ = optimizationTest_ = false;

    CreateDefaultTextures();
    LogCategoryMessage(LOG_INFO, gLogGraphics, "Graphics engine initialized successfully");
    basicShader_ = LoadShader2("Shaders/Basic.ssh");
    overlayShader_ = LoadShader2("Shaders/Overlay.ssh");
    GraphicsSceneRenderer::CreateResources(*this);
    GraphicsShadowMapRenderer::CreateResources(*this);
    // The normal renderer's targets are sized from shadowMapSize_ and smallShadowMapSize_ as they
    // stand before UpdateFromOptions; if options then change those sizes or the generation,
    // UpdateFromOptions or SetGeneration remakes the targets.
    GraphicsNormalRenderer::CreateRenderTargets(*this, shadowMapSize_, smallShadowMapSize_);

    // Position and normal as three floats, texture coordinates as two, colour as four bytes.
    const VertexElement basic[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {0, 14, 4}};
    basicDeclaration_ = device_->CreateVertexDeclaration(basic, 4);
    window_ = window;
    // Runs last so option-driven state (generation, texture reduction, shadow sizes, and a device
    // reset if size or flags differ) applies to everything loaded above.
    UpdateFromOptions();
    return true;
}

void GraphicsEngine::CreateDefaultTextures()
{
    // Red and cyan checks of 8 pixels, red at the top left: what a missing texture looks like.
    std::vector<Pixel> checks(kDefaultTextureSize * kDefaultTextureSize);
    // Example: pixel (9, 3) has 9/8 + 3/8 = 1, odd, so it gets the second colour; the 8 by 8 block
    // at the top left gets the first.
    for (int y = 0; y < kDefaultTextureSize; ++y) {
        for (int x = 0; x < kDefaultTextureSize; ++x)
            checks[y * kDefaultTextureSize + x] = ((x / 8 + y / 8) % 2 == 0) ? 0xFFFF0000u : 0xFF00FFFFu;
    }
    // Stored with release ordering, so a thread that reads the pointer with acquire ordering sees
    // a finished texture.
    defaultTexture_.store(device_->CreateTexture(kDefaultTextureSize, kDefaultTextureSize, checks.data(), 1,
                                                 RENDER_USAGE_STATIC),
                          std::memory_order_release);
    const std::vector<Pixel> grey(kEmptyTextureSize * kEmptyTextureSize, 0x80808080u);
    emptyTexture_.store(device_->CreateTexture(kEmptyTextureSize, kEmptyTextureSize, grey.data(), 1,
                                               RENDER_USAGE_STATIC),
                        std::memory_order_release);
}

void GraphicsEngine::DestroyDefaultTextures()
{
    // exchange empties each slot before its texture is destroyed, so a later call, as when
    // PreDeviceReset is followed by the destructor, finds null and destroys nothing twice.
    RenderTexture* texture = defaultTexture_.exchange(nullptr);
    if (texture != nullptr)
        device_->DestroyTexture(texture);
    texture = emptyTexture_.exchange(nullptr);
    if (texture != nullptr)
        device_->DestroyTexture(texture);
}

// --- Options ---

RenderDeviceSettings GraphicsEngine::OverlayOptions(const RenderDeviceSettings& base) const
{
    // Without options the base comes back unchanged. Otherwise the flags are rebuilt from the
    // options alone, so the base flags are dropped; in editor mode full screen is never set and
    // the base size is kept, while outside it the size comes from RESOLUTION.
    RenderDeviceSettings settings = base;
    const Options* options = CurrentOptions();
    if (options == nullptr)
        return settings;
    settings.antiAliasing = options->GetBool(Options::ANTI_ALIASING) ? 1 : 0;
    settings.flags = 0;
    if (!IsEditorMode()) {
        if (options->GetBool(Options::FULLSCREEN))
            settings.flags |= RenderDeviceSettings::FULL_SCREEN;
        const Options::Int2 resolution = options->GetInt2(Options::RESOLUTION);
        settings.width = resolution.x;
        settings.height = resolution.y;
    }
    if (options->GetBool(Options::SYNC_TO_REFRESH))
        settings.flags |= RenderDeviceSettings::SYNC_TO_REFRESH;
    return settings;
}

void GraphicsEngine::SaveOptions()
{
    Options* options = CurrentOptions();
    // A host that keeps no settings file has nowhere to save them.
    if (options == nullptr || gEngine->GetNormalSettingsPath().empty())
        return;
    options->Save(gEngine->GetNormalSettingsPath());
}

void GraphicsEngine::SetOptionsToDefaults(Options* options) const
{
    if (options == nullptr || device_ == nullptr)
        return;
    // The resolution is always reset to 1024 by 768, whatever the display offers.
    options->SetInt2(Options::RESOLUTION, {1024, 768});

    // Example: a GeForce6 with 128 MiB gets high detail and reflection quality but medium shadows
    // and textures, since 128 is below 192; with 64 MiB shadows and textures drop to low. Memory
    // is counted in whole MiB by shifting out 20 bits.
    Options::Quality byGeneration = Options::QUALITY_MEDIUM;
    switch (device_->GetGenerationId()) {
    case RENDER_GENERATION_GEFORCE3:
    case RENDER_GENERATION_GEFORCE4:
    case RENDER_GENERATION_R200:
        byGeneration = Options::QUALITY_LOW;
        break;
    case RENDER_GENERATION_GEFORCE6:
        byGeneration = Options::QUALITY_HIGH;
        break;
    default:
        break;
    }
    Options::Quality shadows = byGeneration;
    Options::Quality textures = Options::QUALITY_HIGH;
    const unsigned int megabytes = device_->GetTotalVideoMemory() >> 20;
    if (megabytes < 96) {
        shadows = textures = Options::QUALITY_LOW;
    } else if (megabytes < 192) {
        shadows = textures = Options::QUALITY_MEDIUM;
    }
    options->SetQuality(Options::DETAIL_LEVEL, byGeneration);
    options->SetQuality(Options::REFLECTION_QUALITY, byGeneration);
    options->SetQuality(Options::TEXTURE_QUALITY, textures);
    options->SetQuality(Options::SHADOW_QUALITY, shadows);
}

void GraphicsEngine::UpdateFromOptions()
{
    const Options* options = CurrentOptions();
    if (options == nullptr || device_ == nullptr)
        return;
    // Reflections are on only at high reflection quality; reflections_ is reassigned on every
    // call, and Update calls this every frame.
    reflections_ = options->GetQuality(Options::REFLECTION_QUALITY) == Options::QUALITY_HIGH;

    // Medium or any other shadow quality keeps 1024 and 512; the change flag lets the shadow
    // targets be remade only when a size really moved.
    int large = 1024;
    int small = 512;
    switch (options->GetQuality(Options::SHADOW_QUALITY)) {
    case Options::QUALITY_HIGH:
        large = 2048;
        small = 1024;
        break;
    case Options::QUALITY_LOW:
        large = 512;
        small = 256;
        break;
    default:
        break;
    }
    const bool shadowSizesChanged = large != shadowMapSize_ || small != smallShadowMapSize_;
    shadowMapSize_ = large;
    smallShadowMapSize_ = small;

    // Low texture quality reduces by 1, high by -2, medium by 0; GetTextureReduction(path) adds a
    // directory's own value and clamps at zero, so at high quality a directory set to 1 ends at
    // max(-1, 0) = 0.
    switch (options->GetQuality(Options::TEXTURE_QUALITY)) {
    case Options::QUALITY_LOW:
        SetTextureReduction(1);
        break;
    case Options::QUALITY_HIGH:
        SetTextureReduction(-2);
        break;
    default:
        SetTextureReduction(0);
        break;
    }

    // Below high detail a newer generation is treated as an older one, GeForce5 and GeForce6 as
    // GeForce3 and Radeon9000 as R200, which lowers the pixel shader version reported by
    // GetPixelShaderVersion.
    const Options::Quality detail = options->GetQuality(Options::DETAIL_LEVEL);
    RenderGenerationId generation = device_->GetGenerationId();
    if (detail != Options::QUALITY_HIGH) {
        if (generation == RENDER_GENERATION_GEFORCE5 || generation == RENDER_GENERATION_GEFORCE6)
            generation = RENDER_GENERATION_GEFORCE3;
        else if (generation == RENDER_GENERATION_RADEON9000)
            generation = RENDER_GENERATION_R200;
    }
    // SetGeneration remakes the shadow targets itself when a canvas exists, so the size-only
    // remake is needed only when the generation stayed the same.
    if (generation != generation_)
        SetGeneration(generation);
    else if (shadowSizesChanged && GraphicsNormalRenderer::GetRenderTargets() != nullptr)
        GraphicsNormalRenderer::CreateRenderTargets(*this, shadowMapSize_, smallShadowMapSize_);
    lowQualityLighting_ = lowQualityTerrain_ = detail == Options::QUALITY_LOW;

    // The device is reset only when the options produce settings different from the current ones;
    // settings_ is updated first, so the same options do not cause another reset on the next
    // frame.
    const RenderDeviceSettings wanted = OverlayOptions(settings_);
    if (!(wanted == settings_)) {
        settings_ = wanted;
        device_->ResetDevice(settings_);
    }
}

void GraphicsEngine::SetGeneration(RenderGenerationId id)
{
    // A new generation reloads shaders, meshes, the world's generation data and textures in that
    // order, then sets the canvas's device state back to its defaults.
    if (id == generation_)
        return;
    generation_ = id;
    if (shaderManager_ != nullptr)
        shaderManager_->ReloadAllResources();
    if (meshManager_ != nullptr)
        meshManager_->ReloadAllResources();
    if (gEngine != nullptr && gEngine->GetWorld() != nullptr)
        gEngine->GetWorld()->ReloadGenerationDependentData();
    if (textureManager_ != nullptr)
        textureManager_->ReloadAllResources();
    if (canvas_ != nullptr) {
        canvas_->SetDefaultState();
        // The shadow surfaces' formats depend on the generation.
        if (GraphicsNormalRenderer::GetRenderTargets() != nullptr)
            GraphicsNormalRenderer::CreateRenderTargets(*this, shadowMapSize_, smallShadowMapSize_);
    }
}

GraphicsEngine::PixelShaderVersion GraphicsEngine::GetPixelShaderVersion() const
{
    // Unknown and any other generations report no pixel shader support.
    switch (generation_.load()) {
    case RENDER_GENERATION_GEFORCE3:
        return PIXEL_SHADER_1_1;
    case RENDER_GENERATION_GEFORCE4:
        return PIXEL_SHADER_1_3;
    case RENDER_GENERATION_GEFORCE5:
    case RENDER_GENERATION_RADEON9000:
        return PIXEL_SHADER_2_0;
    case RENDER_GENERATION_GEFORCE6:
        return PIXEL_SHADER_3_0;
    case RENDER_GENERATION_R200:
        return PIXEL_SHADER_1_4;
    default:
        return PIXEL_SHADER_NONE;
    }
}

int GraphicsEngine::GetMaxNumBones() const
{
    const RenderGenerationId generation = generation_.load();
    // 24 bones for GeForce3 and GeForce4, 27 for every other id, unknown included.
    return generation == RENDER_GENERATION_GEFORCE3 || generation == RENDER_GENERATION_GEFORCE4 ? 24 : 27;
}

// --- Texture reduction ---

void GraphicsEngine::SetTextureReduction(int reduction)
{
    // exchange returns the old value, so textures reload only when the reduction really changes
    // and only once the texture manager exists.
    if (textureReduction_.exchange(reduction) != reduction && textureManager_ != nullptr)
        textureManager_->ReloadAllResources();
}

void GraphicsEngine::SetDirectoryTextureReduction(const std::string& directory, int reduction)
{
    const std::string name = FileSystem::ConvertFileName(directory);
    // The lock guards the list against GetTextureReduction reading it at the same time; a
    // directory already listed has its value replaced rather than added twice.
    std::lock_guard lock(reductionLock_);
    for (DirectoryReduction& entry : directoryReductions_) {
        if (entry.directory == name) {
            entry.reduction = reduction;
            return;
        }
    }
    directoryReductions_.push_back({name, reduction});
}

int GraphicsEngine::GetTextureReduction(const std::string& path) const
{
    const std::string name = FileSystem::ConvertFileName(path);
    int directory = 0;
    {
        std::lock_guard lock(reductionLock_);
        for (const DirectoryReduction& entry : directoryReductions_) {
            // Matching is a plain string prefix and the first listed entry wins, so with
            // "Textures/" listed before "Textures/UI/" a UI texture gets the first entry's value.
            // The total is never negative: global 1 plus directory -2 gives 0.
            if (name.compare(0, entry.directory.size(), entry.directory) == 0) {
                directory = entry.reduction;
                break;
            }
        }
    }
    return std::max(GetTextureReduction() + directory, 0);
}

// --- Resources ---

const GraphicsTexture* GraphicsEngine::LoadTexture(const std::string& name)
{
    // Each Load here returns null while its manager does not exist, and each Unload ignores a null
    // resource.
    return textureManager_ != nullptr ? textureManager_->LoadResource(name) : nullptr;
}

void GraphicsEngine::UnloadTexture(const GraphicsTexture* texture)
{
    if (textureManager_ != nullptr && texture != nullptr)
        textureManager_->UnloadResource(texture);
}

const GraphicsAnim* GraphicsEngine::LoadAnimation(const std::string& name)
{
    return animationManager_ != nullptr ? animationManager_->LoadResource(name) : nullptr;
}

void GraphicsEngine::UnloadAnimation(const GraphicsAnim* animation)
{
    if (animationManager_ != nullptr && animation != nullptr)
        animationManager_->UnloadResource(animation);
}

const GraphicsMesh* GraphicsEngine::LoadMesh(const std::string& name)
{
    return meshManager_ != nullptr ? meshManager_->LoadResource(name) : nullptr;
}

void GraphicsEngine::UnloadMesh(const GraphicsMesh* mesh)
{
    if (meshManager_ != nullptr && mesh != nullptr)
        meshManager_->UnloadResource(mesh);
}

GraphicsShader2* GraphicsEngine::LoadShader2(const std::string& name)
{
    if (shaderManager_ == nullptr)
        return nullptr;
    // The manager hands out shared resources as const; a shader's application state is meant to
    // change, on the main thread.
    return const_cast<GraphicsShader2*>(shaderManager_->LoadResource(name));
}

void GraphicsEngine::UnloadShader2(const GraphicsShader2* shader)
{
    if (shaderManager_ != nullptr && shader != nullptr)
        shaderManager_->UnloadResource(shader);
}

const GraphicsFont* GraphicsEngine::LoadFont(const std::string& name)
{
    return fontManager_ != nullptr ? fontManager_->LoadResource(name) : nullptr;
}

void GraphicsEngine::UnloadFont(const GraphicsFont* font)
{
    if (fontManager_ != nullptr && font != nullptr)
        fontManager_->UnloadResource(font);
}

GraphicsShader2* GraphicsEngine::GetOverlayShader() const
{
    // Falls back to the basic shader when the overlay shader was never loaded, is still not loaded
    // after EnsureAvailable, or has no styles; the basic shader itself may be null.
    if (overlayShader_ == nullptr)
        return basicShader_;
    overlayShader_->EnsureAvailable();
    return overlayShader_->GetIsLoaded() && overlayShader_->GetNumStyles() > 0 ? overlayShader_ : basicShader_;
}

std::vector<BaseResourceManager*> GraphicsEngine::EvictionList() const
{
    // Animations are left out, so per-frame budget upkeep and memory-pressure eviction never touch
    // animation resources; managers not yet made are skipped.
    std::vector<BaseResourceManager*> managers;
    for (BaseResourceManager* manager : std::initializer_list<BaseResourceManager*>{
             textureManager_.get(), fontManager_.get(), shaderManager_.get(), meshManager_.get()}) {
        if (manager != nullptr)
            managers.push_back(manager);
    }
    return managers;
}

void GraphicsEngine::ReloadAllResources()
{
    // Effect resources reload first, then fonts, meshes, shaders, textures and animations, and the
    // canvas's device state is set back to its defaults afterwards.
    if (gEngine != nullptr && gEngine->GetEffectResourceManager() != nullptr)
        gEngine->GetEffectResourceManager()->ReloadAllResources();
    if (fontManager_ != nullptr)
        fontManager_->ReloadAllResources();
    if (meshManager_ != nullptr)
        meshManager_->ReloadAllResources();
    if (shaderManager_ != nullptr)
        shaderManager_->ReloadAllResources();
    if (textureManager_ != nullptr)
        textureManager_->ReloadAllResources();
    if (animationManager_ != nullptr)
        animationManager_->ReloadAllResources();
    if (canvas_ != nullptr)
        canvas_->SetDefaultState();
}

void GraphicsEngine::UnloadUnreferencedResources()
{
    if (fontManager_ != nullptr)
        fontManager_->UnloadUnreferencedResources();
    if (meshManager_ != nullptr)
        meshManager_->UnloadUnreferencedResources();
    if (shaderManager_ != nullptr)
        shaderManager_->UnloadUnreferencedResources();
    if (textureManager_ != nullptr)
        textureManager_->UnloadUnreferencedResources();
    if (animationManager_ != nullptr)
        animationManager_->UnloadUnreferencedResources();
}

void GraphicsEngine::EvictOldResources(unsigned int frames)
{
    // The age is clamped to INT32_MAX before narrowing to int, so a huge unsigned age cannot turn
    // negative.
    for (BaseResourceManager* manager : EvictionList())
        manager->EvictOldResources(static_cast<int>(std::min<unsigned int>(frames, INT32_MAX)));
}

void GraphicsEngine::CheckVideoMemory()
{
    if (device_ == nullptr)
        return;
    // Nothing is evicted when GetEvictionAge gives no value, that is with 64 MiB or more free.
    if (const std::optional<unsigned int> age = GetEvictionAge(device_->GetFreeVideoMemory()))
        EvictOldResources(*age);
}

// Example: 8 MiB free is 8388608 bytes, and 8388608 × 0.0000023047130 + 2 ≈ 21.3, truncated to 21
// frames; 0 bytes gives 2.
std::optional<unsigned int> GraphicsEngine::GetEvictionAge(unsigned int freeBytes)
{
    // From 2 frames with nothing free to 60 at 24 MiB.
    if (freeBytes < kLowVideoMemory)
        return static_cast<unsigned int>(static_cast<double>(freeBytes) * 0.0000023047130 + 2.0);
    // From 24 MiB up to but not including 64 MiB the age is a fixed 600 frames.
    if (freeBytes < kShortVideoMemory)
        return kShortVideoMemoryFrames;
    return std::nullopt;
}

BaseResourceManager* GraphicsEngine::ManagerOfSection(const char* section) const
{
    // Names must match exactly, case included; any other name gives null, and so does a section
    // whose manager is not made yet.
    if (std::strcmp(section, "Meshes") == 0)
        return meshManager_.get();
    if (std::strcmp(section, "Fonts") == 0)
        return fontManager_.get();
    if (std::strcmp(section, "Shaders") == 0)
        return shaderManager_.get();
    if (std::strcmp(section, "Textures") == 0)
        return textureManager_.get();
    if (std::strcmp(section, "Animations") == 0)
        return animationManager_.get();
    return nullptr;
}

void GraphicsEngine::ListLoadedResources()
{
    LogMessage(LOG_INFO, "Loaded Resources");
    LogMessage(LOG_INFO, "================");
    LogMessage(LOG_INFO, "\n");
    for (const char* section : {"Fonts", "Meshes", "Shaders", "Textures", "Animations"}) {
        LogMessage(LOG_INFO, "%s", section);
        // The underline has as many dashes as the section name has characters.
        LogMessage(LOG_INFO, "%s", std::string(std::strlen(section), '-').c_str());
        if (BaseResourceManager* manager = ManagerOfSection(section))
            manager->ListLoadedResources();
    }
}

void GraphicsEngine::WriteResourceLog(FILE* file)
{
    if (file == nullptr)
        return;
    for (const char* section : {"Fonts", "Meshes", "Shaders", "Textures", "Animations"}) {
        // A section without a manager still writes its heading, so the log keeps the same layout;
        // CRLF line ends are written explicitly.
        if (BaseResourceManager* manager = ManagerOfSection(section))
            manager->WriteResourceLog(section, file);
        else
            std::fprintf(file, "%s\r\n-------------------\r\n", section);
    }
}

// --- The frame ---

void GraphicsEngine::Update(bool render)
{
    // Does nothing until Initialize has made the canvas. Before the frame it keeps the managers
    // within budget, evicts under memory pressure and applies option changes, which may reset the
    // device.
    if (device_ == nullptr || canvas_ == nullptr)
        return;
    for (BaseResourceManager* manager : EvictionList())
        manager->MaintainBudget();
    CheckVideoMemory();
    UpdateFromOptions();
    // When BeginFrame fails the rest is skipped, EndFrame and the reflection shift included, so
    // reflectionsThisFrame_ keeps counting into the next frame.
    if (!canvas_->BeginFrame())
        return;
    device_->EnableWireframe(false);

    if (frameRate_.StartFrame(gEngine != nullptr ? gEngine->GetFrameCount() : 0))
        reflectionsLastFrame_ = 0;
    // Nothing can need redrawing before some user acquired a noise texture, so a frame does not
    // make the generator (and its 256 textures) by itself.
    if (GraphicsNoiseGen::HasInstantiated() && !device_->DeviceLost())
        GraphicsNoiseGen::Get()->UpdateNoiseTextures(*canvas_);

    // The display draws, and statistics texts are added, only when the caller asks for rendering
    // and the device is not lost.
    if (display_ != nullptr && !device_->DeviceLost() && render) {
        display_->Render(*canvas_);
        if (stats_)
            AddStatisticTexts();
    }
    // After drawing, the faces rendered go to the frame-rate counter; after EndFrame this frame's
    // reflection count becomes the one GetStats reports and the count restarts.
    frameRate_.AddFaces(device_->GetNumFacesRendered());
    canvas_->EndFrame();
    reflectionsLastFrame_ = reflectionsThisFrame_;
    reflectionsThisFrame_ = 0;
}

void GraphicsEngine::AddStatisticTexts()
{
    // Texts go through the engine, so nothing is added without one; the quality lines need options
    // as well.
    if (gEngine == nullptr)
        return;
    const Options* options = CurrentOptions();
    gEngine->AddStatisticText("%s", device_->GetDescription());
    gEngine->AddStatisticText("%0.2f MB physical memory used",
                              static_cast<double>(GetProcessWorkingSetSize()) / 1048576.0);
    gEngine->AddStatisticText("%0.2f MB video memory free", static_cast<double>(device_->GetFreeVideoMemory()) / 1048576.0);
    gEngine->AddStatisticText("%0.2f FPS, %d faces, %02fM faces per second",
                              static_cast<double>(frameRate_.GetFramesPerSecond()), device_->GetNumFacesRendered(),
                              static_cast<double>(frameRate_.GetFacesPerSecond()) * 0.000001);
    gEngine->AddStatisticText("%d draw calls, %d reflections", device_->GetNumDrawCalls(), reflectionsThisFrame_);
    if (ObjectManager::HasInstantiated())
        gEngine->AddStatisticText("%d objects, %d objects pending delete",
                                  static_cast<int>(ObjectManager::Get()->GetNumObjects()),
                                  static_cast<int>(ObjectManager::Get()->GetNumDeletedObjects()));
    // Each pair holds one of twelve switches and the text shown when it is off; other switches are
    // not reported.
    const std::pair<bool, const char*> switches[] = {
        {shadows_, "Shadows disabled"},     {lighting_, "Lighting disabled"}, {rendering_, "Rendering disabled"},
        {reflections_, "Reflections disabled"}, {fog_, "Fog disabled"},   {terrain_, "Terrain disabled"},
        {grass_, "Grass disabled"},         {gridTiles_, "Grid tiles disabled"}, {meshes_, "Meshes disabled"},
        {effects_, "Effects disabled"},     {decals_, "Decals disabled"},   {water_, "Water disabled"},
    };
    for (const auto& [enabled, text] : switches) {
        if (!enabled)
            gEngine->AddStatisticText("%s", text);
    }
    if (options == nullptr)
        return;
    gEngine->AddStatisticText("Reflection Quality   = %s", QualityName(options->GetQuality(Options::REFLECTION_QUALITY)));
    gEngine->AddStatisticText("Shadow Quality       = %s", QualityName(options->GetQuality(Options::SHADOW_QUALITY)));
    gEngine->AddStatisticText("Texture Quality      = %s", QualityName(options->GetQuality(Options::TEXTURE_QUALITY)));
    gEngine->AddStatisticText("Detail Levelty       = %s", QualityName(options->GetQuality(Options::DETAIL_LEVEL)));
    gEngine->AddStatisticText("Antialiasing         = %s", options->GetBool(Options::ANTI_ALIASING) ? "true" : "false");
    gEngine->AddStatisticText("Sync to Refresh      = %s", options->GetBool(Options::SYNC_TO_REFRESH) ? "true" : "false");
}

void GraphicsEngine::PresentSurface()
{
    // Presents nothing while the device is lost or before a canvas and a primary surface exist.
    if (device_ != nullptr && canvas_ != nullptr && !device_->DeviceLost() && primarySurface_ != nullptr)
        canvas_->PresentSurface(primarySurface_);
}

void GraphicsEngine::EnableVerticalSync(bool enabled)
{
    if (device_ != nullptr)
        device_->EnableVerticalSync(enabled);
}

void GraphicsEngine::GetStats(GraphicsStats& stats) const
{
    // Without a device, video memory, faces and draw calls read as zero; reflections are the
    // previous frame's count, since the current one is still counting.
    stats.physicalMemoryUsedMB = static_cast<float>(static_cast<double>(GetProcessWorkingSetSize()) / 1048576.0);
    stats.freeVideoMemoryMB = device_ != nullptr ? static_cast<float>(device_->GetFreeVideoMemory() / 1048576.0) : 0.0f;
    stats.framesPerSecond = frameRate_.GetFramesPerSecond();
    stats.faces = device_ != nullptr ? device_->GetNumFacesRendered() : 0;
    stats.facesPerSecond = frameRate_.GetFacesPerSecond();
    stats.drawCalls = device_ != nullptr ? device_->GetNumDrawCalls() : 0;
    stats.reflections = reflectionsLastFrame_;
}

// --- Device reset ---

void GraphicsEngine::ForceDeviceReset()
{
    // Resets with the settings currently held, so the same size and flags come back.
    if (device_ != nullptr)
        device_->ResetDevice(settings_);
}

void GraphicsEngine::PreDeviceReset()
{
    if (device_ == nullptr)
        return;
    // All resources reload first, then objects made outside the managers are given back: the
    // normal renderer's targets, the canvas's surfaces and buffers, the default textures and
    // finally the primary surface.
    ReloadAllResources();
    GraphicsNormalRenderer::DestroyRenderTargets();
    if (canvas_ != nullptr)
        canvas_->PreDeviceReset();
    DestroyDefaultTextures();
    if (primarySurface_ != nullptr)
        device_->DestroySurface(primarySurface_);
}

void GraphicsEngine::PostDeviceReset()
{
    if (device_ == nullptr)
        return;
    // A primary surface is made only when none is held, and the canvas, default textures and
    // shadow targets are restored only if one exists; animations are not among the managers
    // reloaded after a lost device.
    if (primarySurface_ == nullptr)
        primarySurface_ = device_->CreatePrimarySurface(window_, settings_);
    if (primarySurface_ != nullptr) {
        if (canvas_ != nullptr)
            canvas_->SetPrimarySurface(primarySurface_);
        CreateDefaultTextures();
        GraphicsNormalRenderer::CreateRenderTargets(*this, shadowMapSize_, smallShadowMapSize_);
    }
    // Resources that met the lost device are read again on their next use.
    if (fontManager_ != nullptr)
        fontManager_->ReloadResourcesFailedWith(Resource::INIT_DEVICE_LOST);
    if (shaderManager_ != nullptr)
        shaderManager_->ReloadResourcesFailedWith(Resource::INIT_DEVICE_LOST);
    if (meshManager_ != nullptr)
        meshManager_->ReloadResourcesFailedWith(Resource::INIT_DEVICE_LOST);
    if (textureManager_ != nullptr)
        textureManager_->ReloadResourcesFailedWith(Resource::INIT_DEVICE_LOST);
}

// --- Layout helpers ---

void GraphicsEngine::GetResAdjRect(const Rect& in, Rect& out) const
{
    // Layout values are given for a 1024 by 768 screen and scaled to the current size; position
    // stays fractional while width and height round to the nearest pixel. Example at 1280 by 960
    // (scale 1.25): {100, 50, 201, 30} becomes x 125, y 62.5, width floor(251.25 + 0.5) = 251,
    // height floor(37.5 + 0.5) = 38.
    const float scaleX = static_cast<float>(settings_.width) / 1024.0f;
    const float scaleY = static_cast<float>(settings_.height) / 768.0f;
    out.x = in.x * scaleX;
    out.y = in.y * scaleY;
    out.width = std::floor(in.width * scaleX + 0.5f);
    out.height = std::floor(in.height * scaleY + 0.5f);
}

void GraphicsEngine::GetResAdjValuesX(float* first, ...) const
{
    const float scale = static_cast<float>(settings_.width) / 1024.0f;
    va_list args;
    // The caller passes float pointers ending with a null pointer, and each value is scaled in
    // place; at 1600 pixels wide the scale is 1.5625, so 64 becomes 100.
    va_start(args, first);
    for (float* value = first; value != nullptr; value = va_arg(args, float*))
        *value *= scale;
    va_end(args);
}

void GraphicsEngine::GetResAdjValuesY(float* first, ...) const
{
    const float scale = static_cast<float>(settings_.height) / 768.0f;
    va_list args;
    // Scaled against a height of 768; at 960 high the scale is 1.25, so 48 becomes 60.
    va_start(args, first);
    for (float* value = first; value != nullptr; value = va_arg(args, float*))
        *value *= scale;
    va_end(args);
}

// --- Screenshots ---

bool GraphicsEngine::SaveScreenShot(const char* name)
{
    return SaveRenderSurface(name, primarySurface_);
}

bool GraphicsEngine::SaveRenderSurface(const char* name, RenderSurface* surface)
{
    // The name is checked before anything is read, so a refused name is logged and fails even
    // without a device or surface.
    if (name == nullptr || !IsScreenShotName(name)) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Screenshot name refused: %s", name != nullptr ? name : "(null)");
        return false;
    }
    if (device_ == nullptr || surface == nullptr)
        return false;
    const int width = surface->GetWidth();
    const int height = surface->GetHeight();
    std::vector<Pixel> pixels(std::size_t(width) * std::size_t(height));
    // The primary surface is read from the frame buffer; any other surface reads its own pixels as
    // RGBA.
    const bool read = surface == primarySurface_ ? device_->ReadFrameBuffer(pixels.data(), width, height)
                                                 : surface->ReadPixels(pixels.data(), width, height, RENDER_TEXTURE_FORMAT_RGBA);
    if (!read)
        return false;

    // Device pixels are 0xAARRGGBB; the image wants bytes red, green, blue, alpha.
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    // Example: 0x80FF4020 becomes the bytes FF, 40, 20, 80.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        bytes[i * 4] = static_cast<std::uint8_t>(pixels[i] >> 16);
        bytes[i * 4 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        bytes[i * 4 + 2] = static_cast<std::uint8_t>(pixels[i]);
        bytes[i * 4 + 3] = static_cast<std::uint8_t>(pixels[i] >> 24);
    }
    Image image;
    // The whole TGA is built in memory before any file is touched, so a failed encode leaves
    // nothing on disk.
    BinaryWriter writer(1024);
    if (!image.Create(static_cast<unsigned int>(width), static_cast<unsigned int>(height), Image::FORMAT_RGBA,
                      bytes.data()) ||
        !image.WriteTGA(writer))
        return false;

    // Without an engine or a user path the name is taken relative to the working directory;
    // otherwise a separating slash is added when the path lacks one.
    std::string path = gEngine != nullptr ? gEngine->GetBaseUserPath() : std::string();
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    // WriteNewFile refuses an existing file, so saving twice under one name fails the second time
    // rather than overwriting.
    if (!WriteNewFile(path, writer.GetBuffer(), writer.GetSize())) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Couldn't write the screenshot %s (a file of that name may exist)",
                           path.c_str());
        return false;
    }
    return true;
}

} // namespace GAME
