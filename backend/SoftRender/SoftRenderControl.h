#pragma once

#include "graphics/RenderDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

// What tests and tools may ask of the software back end beyond the render device interface: the
// record of calls, faults to inject and the contents of its resources. The library exports
//
//     extern "C" GAME::SoftRenderControl* GetSoftRenderControl(GAME::RenderDevice* device);
//
// which answers null for a device that is not one of its own. Every member may be called from
// any thread.
namespace GAME {

// The kinds of resource the back end makes, for faults and counts.
enum class SoftResourceKind : int {
    PrimarySurface,
    TextureSurface,
    Texture,
    VertexBuffer,
    IndexBuffer,
    DynamicVertexBuffer,
    DynamicIndexBuffer,
    VertexDeclaration,
    VertexShader,
    PixelShader,
    Font,
    Count,
};

// One call the device received: its name as in the interface ("SetTexture", "RenderRect"...),
// its arguments in order (numbers, texts, resource pointers), and the thread that made it.
struct SoftRenderCall {
    using Argument = std::variant<std::int64_t, double, std::string, const void*>;

    std::uint64_t sequence = 0;
    std::string operation;
    std::vector<Argument> arguments;
    std::thread::id thread;

    std::int64_t Int(std::size_t index) const
    {
        const auto* value = index < arguments.size() ? std::get_if<std::int64_t>(&arguments[index]) : nullptr;
        return value != nullptr ? *value : 0;
    }
    double Real(std::size_t index) const
    {
        if (index >= arguments.size())
            return 0.0;
        if (const auto* value = std::get_if<double>(&arguments[index]))
            return *value;
        if (const auto* value = std::get_if<std::int64_t>(&arguments[index]))
            return static_cast<double>(*value);
        return 0.0;
    }
    std::string Text(std::size_t index) const
    {
        const auto* value = index < arguments.size() ? std::get_if<std::string>(&arguments[index]) : nullptr;
        return value != nullptr ? *value : std::string();
    }
    const void* Pointer(std::size_t index) const
    {
        const auto* value = index < arguments.size() ? std::get_if<const void*>(&arguments[index]) : nullptr;
        return value != nullptr ? *value : nullptr;
    }
};

class SoftRenderControl {
public:
    // Calls are recorded from the device's creation on; the record keeps the newest calls up to
    // its capacity.
    static constexpr std::size_t kRecordCapacity = 1u << 16;

    virtual void SetRecording(bool enabled) = 0;
    virtual std::vector<SoftRenderCall> GetCalls() const = 0;
    // The calls of one operation, oldest first.
    virtual std::vector<SoftRenderCall> GetCalls(std::string_view operation) const = 0;
    virtual std::size_t CountCalls(std::string_view operation) const = 0;
    virtual void ClearCalls() = 0;

    // A lost device draws nothing, begins no frame and makes no resources until ResetDevice.
    virtual void SetDeviceLost(bool lost) = 0;
    // The next creation of that kind fails; with `outOfVideoMemory` IsOutOfVideoMemory then says
    // so. Calls add up: two calls fail the next two creations.
    virtual void FailNextCreate(SoftResourceKind kind, bool outOfVideoMemory) = 0;
    // Initialize answers this (true unless told otherwise).
    virtual void SetInitializeResult(bool result) = 0;
    virtual void SetGenerationId(RenderGenerationId id) = 0;
    // Video memory: the total the device reports, and a fixed answer for the free memory in place
    // of the total less what its resources take.
    virtual void SetTotalVideoMemory(unsigned int bytes) = 0;
    virtual void SetFreeVideoMemory(std::optional<unsigned int> bytes) = 0;
    // A fixed answer of GetTextureDataLength in place of the one read from the data.
    virtual void SetTextureDataLengthAnswer(std::optional<unsigned int> bytes) = 0;

    virtual int GetLiveResourceCount(SoftResourceKind kind) const = 0;
    virtual int GetFramesPresented() const = 0;
    // A texture's pixels at a level (0 the largest), with its size; false for a texture that is
    // not alive or a level it lacks.
    virtual bool ReadTexture(const RenderTexture* texture, int level, std::vector<Pixel>& pixels, int& width,
                             int& height) const = 0;
    virtual int GetTextureLevelCount(const RenderTexture* texture) const = 0;
    // The depth texels (0 nearest, 1 farthest, rows from the top) of a surface's depth texture
    // (RenderSurface::GetDepthTexture), with its size; false for a texture that is not a live
    // depth texture.
    virtual bool ReadDepthTexture(const RenderTexture* texture, std::vector<float>& depth, int& width,
                                  int& height) const = 0;

protected:
    ~SoftRenderControl() = default;
};

} // namespace GAME

extern "C" {
using GetSoftRenderControlFunction = GAME::SoftRenderControl* (*)(GAME::RenderDevice*);
}
