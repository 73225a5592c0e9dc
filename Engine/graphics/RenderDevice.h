#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// Hardware generations; their names key the per-generation blocks of shader files.
enum RenderGenerationId {
    RENDER_GENERATION_UNKNOWN = 0,
    RENDER_GENERATION_GEFORCE3 = 1,
    RENDER_GENERATION_GEFORCE4 = 2,
    RENDER_GENERATION_GEFORCE5 = 3,
    RENDER_GENERATION_GEFORCE6 = 4,
    RENDER_GENERATION_RADEON9000 = 5,
    RENDER_GENERATION_R200 = 6,
};

// What the device is told when its primary surface is made and when it is reset.
struct RenderDeviceSettings {
    enum Flags {
        FULL_SCREEN = 1,
        SYNC_TO_REFRESH = 2,
    };

    bool operator==(const RenderDeviceSettings&) const = default;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bufferCount = 2;
    std::int32_t depthBits = 8;
    std::int32_t flags = 0;
    std::int32_t antiAliasing = 0;
};

// One supported display mode.
struct RenderDisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
};

// One 32-bit pixel of a frame-buffer read, bytes in blue, green, red, alpha order.
using Pixel = std::uint32_t;

// A surface that the device draws into: the primary surface (back buffer) or a texture target.
class GAME_API RenderSurface {
public:
    virtual ~RenderSurface() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Copies the surface's pixels; format 2 is 32-bit pixels.
    virtual bool ReadPixels(Pixel* pixels, int width, int height, int format) = 0;
};

// The abstract render device. Its implementation is a back-end library loaded by name; the
// engine holds only this interface. Resource creation may be called from the resource loader's
// thread as well as the main thread; everything else runs on the main thread.
class GAME_API RenderDevice {
public:
    virtual ~RenderDevice() = default;

    virtual bool Initialize() = 0;
    virtual void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) = 0;
    // The back buffer for the host's window (null in a headless run); null on failure.
    virtual RenderSurface* CreatePrimarySurface(void* window, const RenderDeviceSettings& settings) = 0;
    virtual void DestroySurface(RenderSurface*& surface) = 0;
    virtual const char* GetDescription() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // False makes the engine skip the frame.
    virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentSurface(RenderSurface* surface) = 0;
    virtual void Clear(unsigned int flags) = 0;
    virtual void EnableVerticalSync(bool enabled) = 0;
    virtual void EnableWireframe(bool enabled) = 0;
    virtual int GetNumFacesRendered() = 0;
    virtual int GetNumDrawCalls() = 0;
    virtual unsigned int GetFreeVideoMemory() = 0;
    virtual unsigned int GetTotalVideoMemory() = 0;
    virtual RenderGenerationId GetGenerationId() = 0;

    // The device is lost and can neither draw nor make resources now.
    virtual bool DeviceLost() { return false; }
    virtual void SetFullScreen(bool fullScreen) {}
    virtual bool ResetDevice(const RenderDeviceSettings& settings) { return false; }
    virtual void SetResolution(int width, int height) {}
    // Copies the primary surface into room for width times height pixels.
    virtual bool ReadFrameBuffer(Pixel* pixels, int width, int height) { return false; }

    // Loads the back-end library `name` (".so" is appended; it is looked up beside libEngine.so)
    // and asks it for a device. Null when the library does not load or 32 devices were made.
    static RenderDevice* Create(const char* name);
    // Gives the device back to its library; the pointer becomes null in every case.
    static void Destroy(RenderDevice*& device);
    // The index of the library table entry holding the device, -1 when none does.
    static int FindDeviceLibrary(const RenderDevice* device);
    // Unloads every back-end library (after every device was destroyed).
    static void UnloadLibraries();
    static const char* GetNameForGeneration(RenderGenerationId id);
    // The generation of an exact, case-sensitive name; Unknown when no name matches.
    static RenderGenerationId GetGenerationForName(const char* name);
};

} // namespace GAME

// The two functions a back-end library exports.
extern "C" {
using CreateRenderDeviceFunction = GAME::RenderDevice* (*)();
using DestroyRenderDeviceFunction = void (*)(GAME::RenderDevice*);
}
