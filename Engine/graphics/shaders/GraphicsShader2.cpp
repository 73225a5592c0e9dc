/*
 * Loads a shader resource and applies its styles to the render device. Initialize reads the
 * hardware generation's block from the file data, builds the pool of constant values (compiling
 * programs and loading textures), then the parameters with their own storage and the styles with
 * their state entries. At draw time, Render walks the current style's entries and, through
 * HasChanged and SourceOf, sends only the states and program constants whose source changed. The
 * change tracking depends on three pieces of state: the application counter, each parameter's
 * stamp and the Begin depth; End unsets a level's parameters and the outermost End restores the
 * device defaults.
 */
#include "graphics/shaders/GraphicsShader2.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/system/Log.h"
#include "data/resources/BaseResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

GraphicsEngine* EngineGraphics()
{
    // Null when there is no engine, so a shader made before the engine exists has no device until
    // Initialize finds one.
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

bool IsFloatType(ShaderDataType type)
{
    // Float types are exactly those with a nonzero register count per element; every other type
    // has no registers.
    return GetShaderRegistersPerElement(type) != 0;
}

} // namespace

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName), engine_(EngineGraphics())
{
    // Fetched here and again in Initialize, so a shader built before the device existed can still
    // load.
    device_ = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
}

GraphicsShader2::~GraphicsShader2()
{
    Destroy();
}

// --- Loading ---

GraphicsShader2::Value GraphicsShader2::MakeStorage(ShaderDataType type, unsigned int length)
{
    Value value;
    value.type = type;
    value.length = length;
    // Each element gets whole registers of four floats. A float array of length 3 takes 3 × 1 × 4
    // = 12 floats, matching SetFloat's stride of i * 4; the matrix setters' strides of 12 and 16
    // follow the same layout.
    if (IsFloatType(type))
        value.registers.assign(std::size_t(length) * GetShaderRegistersPerElement(type) * 4, 0.0f);
    else if (type == SHADER_INT || type == SHADER_BOOL)
        value.words.assign(length, 0);
    else if (type == SHADER_RENDER_TEXTURE)
        value.renderTextures.assign(length, nullptr);
    return value;
}

Resource::InitResult GraphicsShader2::CreateValue(const ShaderFileValue& from, Value& value)
{
    // Strings get no storage, so their used count is 0 and ApplyConstants sends nothing for them.
    // Every other pool value holds a single element.
    value = MakeStorage(from.type, from.type == SHADER_STRING ? 0 : 1);
    value.used = value.length;
    switch (from.type) {
    case SHADER_INT:
    case SHADER_BOOL:
        value.words[0] = from.integer;
        break;
    case SHADER_FLOAT2:
    case SHADER_FLOAT3:
    case SHADER_FLOAT:
    case SHADER_FLOAT4:
        // A pool number always fills the first register with all four floats, whatever its
        // component count.
        std::copy(from.floats, from.floats + 4, value.registers.begin());
        break;
    case SHADER_TEXTURE:
        // Taken with the engine's count and given back by UnloadTexture in Destroy.
        value.texture = engine_->LoadTexture(from.textureName);
        break;
    case SHADER_VERTEX_SHADER:
    case SHADER_PIXEL_SHADER: {
        for (const ShaderFileBinding& binding : from.bindings)
            value.bindings.push_back({binding.firstRegister, binding.maxRegisters, binding.constant, binding.source});
        const auto length = static_cast<unsigned int>(from.code.size());
        if (from.type == SHADER_VERTEX_SHADER)
            value.vertexShader = device_->CreateVertexShader(from.code.data(), length);
        else
            value.pixelShader = device_->CreatePixelShader(from.code.data(), length);
        // Only one of the two program pointers is ever set here, so both being null means the
        // device refused the code.
        if (value.vertexShader == nullptr && value.pixelShader == nullptr) {
            // A lost device is reported on its own so that the load can be retried later rather
            // than treated as bad data.
            if (device_->DeviceLost())
                return INIT_DEVICE_LOST;
            LogCategoryMessage(LOG_ERROR, gLogGraphics, "Shader '%s': the device refused a program",
                               GetFileName().c_str());
            return INIT_INVALID_DATA;
        }
        break;
    }
    default:
        break;
    }
    return INIT_SUCCESS;
}

Resource::InitResult GraphicsShader2::Initialize(const void* data, int size)
{
    // Releases anything from an earlier load before the values are rebuilt.
    Destroy();
    device_ = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    if (device_ == nullptr || data == nullptr || size <= 0)
        return INIT_INVALID_DATA;

    ShaderFileBlock block;
    std::string error;
    // The generation name selects which block of the file is read; a read failure logs the
    // reader's message.
    if (!ShaderFile::Read(data, static_cast<std::size_t>(size), engine_->GetGenerationName(), block, error)) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Shader '%s': %s", GetFileName().c_str(), error.c_str());
        return INIT_INVALID_DATA;
    }
    if (device_->DeviceLost())
        return INIT_DEVICE_LOST;

    for (const ShaderFileValue& from : block.values) {
        // Kept before it is complete, so that Destroy gives back what was made.
        values_.emplace_back();
        const InitResult result = CreateValue(from, values_.back());
        if (result != INIT_SUCCESS) {
            Destroy();
            return result;
        }
    }
    parameters_.reserve(block.parameters.size());
    for (const ShaderFileParameter& from : block.parameters) {
        Parameter parameter;
        parameter.name = Name::Create(from.name.c_str());
        parameter.text = from.name;
        // The parameter's own storage starts zeroed and unused; defaultValue is a pool index, or
        // negative for none.
        parameter.value = MakeStorage(from.type, from.arrayLength);
        parameter.defaultValue = from.defaultValue;
        // The first of two parameters of one name is the one found.
        parameterMap_.emplace(parameter.name, static_cast<unsigned int>(parameters_.size()));
        parameters_.push_back(std::move(parameter));
    }
    styles_.reserve(block.styles.size());
    for (const ShaderFileStyle& from : block.styles) {
        Style style;
        style.name = Name::Create(from.name.c_str());
        style.sortOrder = from.sortOrder;
        for (const ShaderFileStateEntry& entry : from.entries)
            style.entries.push_back({entry.state, entry.stage, entry.constant, entry.source});
        styles_.push_back(std::move(style));
    }
    return INIT_SUCCESS;
}

void GraphicsShader2::PreLoadDependentResources()
{
    for (const Value& value : values_) {
        if (value.texture != nullptr && value.texture->GetResourceManager() != nullptr)
            value.texture->GetResourceManager()->PreLoadResource(value.texture);
    }
}

void GraphicsShader2::Destroy()
{
    for (Value& value : values_) {
        if (device_ != nullptr && value.vertexShader != nullptr)
            device_->DestroyVertexShader(value.vertexShader);
        if (device_ != nullptr && value.pixelShader != nullptr)
            device_->DestroyPixelShader(value.pixelShader);
        if (engine_ != nullptr && value.texture != nullptr)
            engine_->UnloadTexture(value.texture);
    }
    values_.clear();
    parameters_.clear();
    styles_.clear();
    parameterMap_.clear();
    depth_ = 0;
    firstApplication_ = false;
    currentStyle_ = kNoStyle;
}

// --- Queries ---

bool GraphicsShader2::GetIsReadyToUse() const
{
    if (GetLoadedState() != LOADED)
        return false;
    // Only a loaded shader is marked used, so a shader that is still loading is not kept alive by
    // the query.
    MarkAsUsed();
    return true;
}

unsigned int GraphicsShader2::FindStyleByName(const Name& name) const
{
    // The result is thrown away; the call is made for its effect before styles_ is read.
    GetIsLoaded();
    for (std::size_t i = 0; i < styles_.size(); ++i) {
        if (styles_[i].name == name)
            return static_cast<unsigned int>(i);
    }
    return kNoStyle;
}

int GraphicsShader2::GetSortOrder(unsigned int style) const
{
    GetIsLoaded();
    return style < styles_.size() ? styles_[style].sortOrder : 0;
}

bool GraphicsShader2::HasParameter(const Name& name) const
{
    return parameterMap_.find(name) != parameterMap_.end();
}

// --- Applying ---

void GraphicsShader2::Begin()
{
    // A nested level for one draw: parameters set now belong to it and are unset at its End.
    ++depth_;
}

bool GraphicsShader2::Begin(unsigned int style)
{
    if (style >= styles_.size())
        return false;
    currentStyle_ = style;
    ++depth_;
    // Makes the first Render send every state whose source is a constant.
    firstApplication_ = true;
    return true;
}

const GraphicsShader2::Value* GraphicsShader2::SourceOf(bool constant, std::uint32_t source) const
{
    // A constant source indexes the pool directly. A parameter's own value is used only while some
    // Begin level has set it; otherwise its default from the pool is used, or null when it has
    // none.
    if (constant)
        return &values_[source];
    const Parameter& parameter = parameters_[source];
    if (parameter.setDepth != 0)
        return &parameter.value;
    return parameter.defaultValue >= 0 ? &values_[parameter.defaultValue] : nullptr;
}

bool GraphicsShader2::HasChanged(bool constant, std::uint32_t source) const
{
    if (constant)
        return firstApplication_;
    const Parameter& parameter = parameters_[source];
    // A stamp equal to the counter means the parameter was set or unset after the last Render. For
    // example, with the counter at 5, SetFloat stamps 5, Render sees a change and the counter
    // moves to 6; a later Render with no set sees 5 against 6.
    if (parameter.stamp == applications_)
        return true;
    if (parameter.setDepth != 0)
        return false;
    // Without a value of any kind the state is put back every time.
    return parameter.defaultValue < 0 || firstApplication_;
}

void GraphicsShader2::Render(const char*)
{
    // Nothing is sent before Begin(style) or without a device; the counter is not raised in that
    // case either.
    if (currentStyle_ >= styles_.size() || device_ == nullptr)
        return;
    for (const StateEntry& entry : styles_[currentStyle_].entries) {
        const bool changed = HasChanged(entry.constant, entry.source);
        const Value* source = SourceOf(entry.constant, entry.source);
        if (changed) {
            // A null source means neither a set value nor a default exists, so the device default
            // is put back.
            if (source != nullptr)
                ApplyState(entry, source);
            else
                RestoreState(entry);
        }
        // A program's constants follow it, also when only their sources changed.
        if ((entry.state == 1 && source != nullptr && source->type == SHADER_VERTEX_SHADER) ||
            (entry.state == 2 && source != nullptr && source->type == SHADER_PIXEL_SHADER))
            ApplyConstants(*source, changed);
    }
    // Must come after the loop, so that parameters stamped during this draw are seen as changed by
    // it and not by the next one.
    ++applications_;
    firstApplication_ = false;
}

void GraphicsShader2::ApplyConstants(const Value& program, bool programSent)
{
    for (const Binding& binding : program.bindings) {
        const Value* source = SourceOf(binding.constant, binding.source);
        // When the program itself was just sent, every binding is resent; otherwise only those
        // whose source changed.
        if (source == nullptr || (!programSent && !HasChanged(binding.constant, binding.source)))
            continue;
        const unsigned int perElement = GetShaderRegistersPerElement(source->type);
        // Non-float types have 0 registers per element and strings use 0 elements, so both give a
        // count of 0 and are skipped. With two elements set of a three-register type and
        // maxRegisters 8, min(8, 6) sends 6 registers.
        const unsigned int count = std::min(binding.maxRegisters, source->used * perElement);
        if (count == 0)
            continue;
        if (program.type == SHADER_VERTEX_SHADER)
            device_->SetVertexShaderConstants(binding.firstRegister, source->registers.data(), count);
        else
            device_->SetPixelShaderConstants(binding.firstRegister, source->registers.data(), count);
    }
}

namespace {

// The first element of a value as a state's number: ints as they are, floats truncated (negative
// and NaN as 0).
unsigned int FirstNumber(const std::vector<std::int32_t>& words, const std::vector<float>& registers)
{
    if (!words.empty())
        return static_cast<unsigned int>(words[0]);
    // The negated comparison catches NaN as well as values of zero or below: 2.7 gives 2, while -1
    // and NaN give 0.
    if (registers.empty() || !(registers[0] > 0.0f))
        return 0;
    // Values at or above the unsigned maximum are held at the maximum so that the conversion stays
    // defined.
    return registers[0] >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<unsigned int>(registers[0]);
}

} // namespace

void GraphicsShader2::ApplyState(const StateEntry& entry, const Value* source)
{
    // Computed once for every state, although texture, program and colour states do not use it.
    const unsigned int number = FirstNumber(source->words, source->registers);
    const int stage = static_cast<int>(entry.stage);
    switch (entry.state) {
    case 0:
        // A texture value whose load gave no texture falls back to the device default instead of
        // leaving the stage's previous texture bound.
        if (source->type == SHADER_RENDER_TEXTURE && !source->renderTextures.empty())
            device_->SetTexture(stage, source->renderTextures[0]);
        else if (source->type == SHADER_TEXTURE && source->texture != nullptr)
            device_->SetTexture(stage, source->texture->GetTexture());
        else
            RestoreState(entry);
        break;
    case 1:
        // A source of any other type unbinds the program.
        device_->SetVertexShader(source->type == SHADER_VERTEX_SHADER ? source->vertexShader : nullptr);
        break;
    case 2:
        device_->SetPixelShader(source->type == SHADER_PIXEL_SHADER ? source->pixelShader : nullptr);
        break;
    case 3:
        device_->SetSourceBlendFactor(static_cast<RenderBlendFactor>(number));
        break;
    case 4:
        device_->SetDestinationBlendFactor(static_cast<RenderBlendFactor>(number));
        break;
    case 5:
        device_->SetDepthTestFunction(static_cast<RenderTestFunction>(number));
        break;
    case 6:
        device_->SetAlphaTestFunction(static_cast<RenderTestFunction>(number));
        break;
    case 7:
        // The device compares alpha in 0..1: a float is taken as it is, an integer as 0..255.
        if (!source->registers.empty())
            device_->SetAlphaReference(source->registers[0]);
        else
            device_->SetAlphaReference(static_cast<float>(number) / 255.0f);
        break;
    case 8:
        device_->SetColorWriteMode(static_cast<RenderWriteMode>(number));
        break;
    case 9:
        device_->SetDepthWriteMode(static_cast<RenderWriteMode>(number));
        break;
    case 10:
        device_->SetSamplerState(stage, RENDER_SAMPLER_ADDRESS_U, number);
        break;
    case 11:
        device_->SetSamplerState(stage, RENDER_SAMPLER_ADDRESS_V, number);
        break;
    case 15:
        device_->SetSamplerState(stage, RENDER_SAMPLER_MAG_FILTER, number);
        break;
    case 16:
        device_->SetSamplerState(stage, RENDER_SAMPLER_MIN_FILTER, number);
        break;
    case 17:
        device_->SetSamplerState(stage, RENDER_SAMPLER_MIP_FILTER, number);
        break;
    case 18:
        device_->SetCullMode(number);
        break;
    case 19:
        device_->SetAlphaWriteMode(static_cast<RenderWriteMode>(number));
        break;
    case 20:
        device_->SetDepthBias(number);
        break;
    case 21:
        device_->SetSlopeScaleDepthBias(number);
        break;
    case 22:
        // A colour needs a full register; integer sources have none and restore the default white.
        if (source->registers.size() >= 4) {
            const float* c = source->registers.data();
            device_->SetConstantColor(Color(c[0], c[1], c[2], c[3]));
        } else {
            RestoreState(entry);
        }
        break;
    case 23:
        device_->SetFogMode(number);
        break;
    default:
        break;
    }
}

void GraphicsShader2::RestoreState(const StateEntry& entry)
{
    const int stage = static_cast<int>(entry.stage);
    switch (entry.state) {
    case 0:
        // Each case gives the same device default that the outermost End puts back.
        device_->SetTexture(stage, nullptr);
        break;
    case 1:
        device_->SetVertexShader(nullptr);
        break;
    case 2:
        device_->SetPixelShader(nullptr);
        break;
    case 3:
        device_->SetSourceBlendFactor(RENDER_BLEND_ONE);
        break;
    case 4:
        device_->SetDestinationBlendFactor(RENDER_BLEND_ZERO);
        break;
    case 5:
        device_->SetDepthTestFunction(RENDER_TEST_LESS_EQUAL);
        break;
    case 6:
        device_->SetAlphaTestFunction(RENDER_TEST_ALWAYS);
        break;
    case 7:
        device_->SetAlphaReference(0.0f);
        break;
    case 8:
        device_->SetColorWriteMode(RENDER_WRITE_ENABLED);
        break;
    case 9:
        device_->SetDepthWriteMode(RENDER_WRITE_ENABLED);
        break;
    case 10:
        device_->SetSamplerState(stage, RENDER_SAMPLER_ADDRESS_U, 0);
        break;
    case 11:
        device_->SetSamplerState(stage, RENDER_SAMPLER_ADDRESS_V, 0);
        break;
    case 18:
        device_->SetCullMode(0);
        break;
    case 19:
        device_->SetAlphaWriteMode(RENDER_WRITE_ENABLED);
        break;
    case 20:
        device_->SetDepthBias(0);
        break;
    case 21:
        device_->SetSlopeScaleDepthBias(0);
        break;
    case 22:
        device_->SetConstantColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        break;
    case 23:
        device_->SetFogMode(0);
        break;
    default:
        // The filters (15 to 17) keep what they were given.
        break;
    }
}

void GraphicsShader2::End()
{
    // An End without a matching Begin is ignored, so depth_ never goes negative.
    if (depth_ == 0)
        return;
    for (Parameter& parameter : parameters_) {
        if (parameter.setDepth == depth_) {
            // The parameter falls back to its default, and the stamp makes the next Render send it
            // or restore the state.
            parameter.value.used = 0;
            parameter.setDepth = 0;
            parameter.stamp = applications_;
        }
    }
    --depth_;
    // Only leaving the outermost level restores the style's states; nested Ends leave them as they
    // are for the next draw.
    if (depth_ == 0 && currentStyle_ < styles_.size() && device_ != nullptr) {
        for (const StateEntry& entry : styles_[currentStyle_].entries)
            RestoreState(entry);
    }
}

// --- Parameters ---

template <class Write>
bool GraphicsShader2::Store(const Name& name, unsigned int index, ShaderDataType type, Write&& write)
{
    const auto found = parameterMap_.find(name);
    // A name this shader does not have is accepted and ignored, so callers can set a common
    // parameter list on any shader.
    if (found == parameterMap_.end())
        return true;
    Parameter& parameter = parameters_[found->second];
    // A value set at an outer level cannot be overwritten from an inner one; it can be set again
    // at the same level.
    if (parameter.setDepth != 0 && parameter.setDepth != depth_)
        return false;
    if (parameter.value.type != type || index >= parameter.value.length)
        return false;
    write(parameter.value, index);
    // Setting index 3 of an eight-element array raises used to 4, so elements 0 to 2 are sent as
    // they stand, whether zero from MakeStorage or from earlier sets.
    parameter.value.used = std::max(parameter.value.used, index + 1);
    parameter.setDepth = depth_;
    parameter.stamp = applications_;
    return true;
}

bool GraphicsShader2::SetInt(const Name& name, unsigned int index, int value)
{
    return Store(name, index, SHADER_INT, [&](Value& to, unsigned int i) { to.words[i] = value; });
}

bool GraphicsShader2::SetFloat(const Name& name, unsigned int index, float value)
{
    // One register per element, with the value in its first float; the other three keep what they
    // held.
    return Store(name, index, SHADER_FLOAT, [&](Value& to, unsigned int i) { to.registers[i * 4] = value; });
}

bool GraphicsShader2::SetFloat2(const Name& name, unsigned int index, float x, float y)
{
    return Store(name, index, SHADER_FLOAT2, [&](Value& to, unsigned int i) {
        to.registers[i * 4] = x;
        to.registers[i * 4 + 1] = y;
    });
}

bool GraphicsShader2::SetFloat2(const Name& name, unsigned int index, const Vec2& value)
{
    return SetFloat2(name, index, value.x, value.y);
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int index, float x, float y, float z)
{
    return Store(name, index, SHADER_FLOAT3, [&](Value& to, unsigned int i) {
        to.registers[i * 4] = x;
        to.registers[i * 4 + 1] = y;
        to.registers[i * 4 + 2] = z;
    });
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int index, const Vec3& value)
{
    return SetFloat3(name, index, value.x, value.y, value.z);
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int index, const Color& value)
{
    return SetFloat3(name, index, value.r, value.g, value.b);
}

bool GraphicsShader2::SetFloat4(const Name& name, unsigned int index, float x, float y, float z, float w)
{
    return Store(name, index, SHADER_FLOAT4, [&](Value& to, unsigned int i) {
        float* at = &to.registers[i * 4];
        at[0] = x;
        at[1] = y;
        at[2] = z;
        at[3] = w;
    });
}

bool GraphicsShader2::SetFloat4x3(const Name& name, unsigned int index, const float* rows)
{
    return Store(name, index, SHADER_FLOAT4X3,
                 [&](Value& to, unsigned int i) { std::memcpy(&to.registers[i * 12], rows, 12 * sizeof(float)); });
}

bool GraphicsShader2::SetFloat4x3(const Name& name, unsigned int index, const Coords& value)
{
    // The axes become columns and the origin the fourth column, so each row holds one coordinate
    // of all four vectors.
    const float rows[12] = {
        value.xAxis.x, value.yAxis.x, value.zAxis.x, value.origin.x,
        value.xAxis.y, value.yAxis.y, value.zAxis.y, value.origin.y,
        value.xAxis.z, value.yAxis.z, value.zAxis.z, value.origin.z,
    };
    return SetFloat4x3(name, index, rows);
}

bool GraphicsShader2::SetFloat4x4(const Name& name, unsigned int index, const float* rows)
{
    return Store(name, index, SHADER_FLOAT4X4,
                 [&](Value& to, unsigned int i) { std::memcpy(&to.registers[i * 16], rows, 16 * sizeof(float)); });
}

bool GraphicsShader2::SetFloat4x4(const Name& name, unsigned int index, const Mat4& value)
{
    return SetFloat4x4(name, index, value.m);
}

bool GraphicsShader2::SetTexture(const Name& name, unsigned int index, const RenderTexture* texture)
{
    // Only the pointer is kept; Destroy does not release render textures, so the texture must
    // outlive its use in Render.
    return Store(name, index, SHADER_RENDER_TEXTURE,
                 [&](Value& to, unsigned int i) { to.renderTextures[i] = texture; });
}

} // namespace GAME
