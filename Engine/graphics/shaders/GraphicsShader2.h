#pragma once

#include "core/EngineApi.h"
#include "core/objects/Name.h"
#include "data/resources/Resource.h"
#include "graphics/shaders/ShaderFile.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class GraphicsEngine;
class GraphicsTexture;
class RenderDevice;
class RenderPixelShader;
class RenderTexture;
class RenderVertexShader;
struct Color;
struct Coords;
struct Mat4;
struct Vec2;
struct Vec3;

// The shader resource: the current hardware generation's block of a shader file (ShaderFile.h)
// with its typed parameters, a pool of constant values (numbers, textures by name, compiled
// programs) and named styles. A style is one render pass: a list of render states, each taking
// its value from a constant or a parameter.
//
// Use: Begin(style) once, then per draw Begin(), the parameter setters, Render(label), the draw
// and End(), and finally End(). Render sends only the states whose source changed since the last
// application; the outermost End puts the style's states back to the device's defaults.
// Parameters set inside a Begin level are forgotten at its End.
//
// Threads: Initialize and Destroy run with the resource locked on the loader's thread (or the
// thread that needs the data); everything else belongs to the main thread and is used only once
// the shader is loaded (GetIsReadyToUse).
class GAME_API GraphicsShader2 : public Resource {
public:
    static constexpr unsigned int kNoStyle = 0xFFFFFFFFu;

    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsShader2() override;

    // Queues the textures the values name, so that the shader and its textures are ready together.
    void PreLoadDependentResources() override;
    InitResult Initialize(const void* data, int size) override;
    void Destroy() override;

    // Loaded, and then marked used this frame.
    bool GetIsReadyToUse() const;
    // The index of the first style of that name, kNoStyle when none. Waits for a load.
    unsigned int FindStyleByName(const Name& name) const;
    // 0 for a style that does not exist. Waits for a load.
    int GetSortOrder(unsigned int style) const;
    unsigned int GetNumStyles() const { return static_cast<unsigned int>(styles_.size()); }
    bool HasParameter(const Name& name) const;

    void Begin();
    // False, and nothing changes, for a style that does not exist.
    bool Begin(unsigned int style);
    // Applies the current style's changed states. The label names the caller.
    void Render(const char* label);
    void End();
    int GetDepth() const { return depth_; }

    // Parameter setters: true when stored, and true for a name that is not a parameter; false
    // when the parameter was set at another Begin level, is of another type or the index is not
    // below its array length.
    bool SetInt(const Name& name, unsigned int index, int value);
    bool SetFloat(const Name& name, unsigned int index, float value);
    bool SetFloat2(const Name& name, unsigned int index, float x, float y);
    bool SetFloat2(const Name& name, unsigned int index, const Vec2& value);
    bool SetFloat3(const Name& name, unsigned int index, float x, float y, float z);
    bool SetFloat3(const Name& name, unsigned int index, const Vec3& value);
    // Red, green and blue.
    bool SetFloat3(const Name& name, unsigned int index, const Color& value);
    bool SetFloat4(const Name& name, unsigned int index, float x, float y, float z, float w);
    // Three rows of four floats.
    bool SetFloat4x3(const Name& name, unsigned int index, const float* rows);
    // Rows of the x, y and z components of the axes and the origin.
    bool SetFloat4x3(const Name& name, unsigned int index, const Coords& value);
    // Sixteen floats, row by row.
    bool SetFloat4x4(const Name& name, unsigned int index, const float* rows);
    bool SetFloat4x4(const Name& name, unsigned int index, const Mat4& value);
    bool SetTexture(const Name& name, unsigned int index, const RenderTexture* texture);

private:
    struct Binding {
        std::uint32_t firstRegister = 0;
        std::uint32_t maxRegisters = 0;
        bool constant = false;
        std::uint32_t source = 0;
    };

    // A typed value: a parameter's own value or an entry of the pool.
    struct Value {
        ShaderDataType type = SHADER_INT;
        unsigned int length = 0; // elements of storage
        unsigned int used = 0;   // elements used
        std::vector<float> registers;                    // float types, four floats a register
        std::vector<std::int32_t> words;                 // int and bool
        std::vector<const RenderTexture*> renderTextures; // SHADER_RENDER_TEXTURE
        const GraphicsTexture* texture = nullptr;         // SHADER_TEXTURE, counted with the engine
        RenderVertexShader* vertexShader = nullptr;       // owned through the device
        RenderPixelShader* pixelShader = nullptr;         // owned through the device
        std::vector<Binding> bindings;
    };

    struct Parameter {
        Name name;
        std::string text;
        Value value;
        int setDepth = 0;       // the Begin level it was set at; 0 when not set
        long long stamp = -1;   // the application counter when it was last set or unset
        int defaultValue = -1;  // index into the pool
    };

    struct StateEntry {
        std::uint32_t state = 0;
        std::uint32_t stage = 0;
        bool constant = false;
        std::uint32_t source = 0;
    };

    struct Style {
        Name name;
        std::int32_t sortOrder = 0;
        std::vector<StateEntry> entries;
    };

    static Value MakeStorage(ShaderDataType type, unsigned int length);
    InitResult CreateValue(const ShaderFileValue& from, Value& value);
    // Stores a setter's value through `write(value, index)` when the rules allow it.
    template <class Write>
    bool Store(const Name& name, unsigned int index, ShaderDataType type, Write&& write);
    const Value* SourceOf(bool constant, std::uint32_t source) const;
    bool HasChanged(bool constant, std::uint32_t source) const;
    void ApplyState(const StateEntry& entry, const Value* source);
    void ApplyConstants(const Value& program, bool programSent);
    void RestoreState(const StateEntry& entry);

    GraphicsEngine* const engine_;
    RenderDevice* device_ = nullptr;
    int depth_ = 0;
    bool firstApplication_ = false;
    unsigned int currentStyle_ = kNoStyle;
    long long applications_ = 0; // raised after each application of a style
    std::vector<Parameter> parameters_;
    std::vector<Value> values_;
    std::vector<Style> styles_;
    std::unordered_map<Name, unsigned int, NameHasher> parameterMap_;
};

} // namespace GAME
