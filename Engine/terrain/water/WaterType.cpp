/*
 * Holds one water type's surface settings, reads and writes them as a binary record, and owns the
 * sky texture and noise texture named by the settings. Copying copies the settings only, so each
 * object releases just its own resources and must call LoadResources itself. Update recomputes the
 * flow phase at most once per frame. SetShaderParams then passes the settings and the phase to a
 * shader.
 */
#include "terrain/water/WaterType.h"

#include "core/Engine.h"
#include "core/math/MathUtil.h"
#include "core/objects/Name.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsNoiseGen.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/effects/NoiseTexture.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/water/WaterRecordText.h"
#include "world/regions/RegionPaths.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// x less its whole part toward zero.
float Fraction(double x)
{
    // 2.75 gives 0.75 and -2.75 gives -0.75, so the sign is kept.
    return static_cast<float>(x - std::trunc(x));
}

float UsableScale(float scale)
{
    // Zero, infinite and not-a-number scales become 1, so dividing by the scale stays finite.
    return scale != 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

// Save writes it first. Load reads it and ignores the value.
constexpr std::uint32_t kRecordVersion = 1;

} // namespace

WaterType::WaterType() = default;

WaterType::WaterType(const std::string& name) : name_(name) {}

WaterType::WaterType(const WaterType& other)
{
    // Textures and the flow phase are not taken from the other object, so the two never share
    // resources.
    CopyValues(other);
}

WaterType& WaterType::operator=(const WaterType& other)
{
    if (this == &other)
        return *this;
    // CopyValues leaves resources alone, so the old textures go first; the names that loaded them
    // may change. The next LoadResources loads the new names.
    UnloadSkyMap();
    ReleaseNoise();
    CopyValues(other);
    texturePhase_ = 0.0f;
    // With lastFrame_ cleared, the next Update recomputes the phase unless the frame count is
    // itself 0.
    lastFrame_ = 0;
    return *this;
}

WaterType::~WaterType()
{
    UnloadSkyMap();
    ReleaseNoise();
}

void WaterType::CopyValues(const WaterType& other)
{
    shallowOpacity_ = other.shallowOpacity_;
    deepOpacity_ = other.deepOpacity_;
    startDepth_ = other.startDepth_;
    endDepth_ = other.endDepth_;
    flowSpeed_ = other.flowSpeed_;
    surfaceParams_ = other.surfaceParams_;
    flowDirection_ = other.flowDirection_;
    textureScale_ = other.textureScale_;
    color_ = other.color_;
    name_ = other.name_;
    skyTextureName_ = other.skyTextureName_;
    noiseTextureName_ = other.noiseTextureName_;
}

void WaterType::SetDefaultValues()
{
    // The defaults come from a default-constructed type, with the name kept.
    const std::string name = name_;
    CopyValues(WaterType());
    name_ = name;
}

bool WaterType::Load(BinaryReader& reader)
{
    // Reads into a temporary so that a failed read leaves this type unchanged. Changed texture
    // names do not reload textures; ReloadSkyMap and ReloadNoise do.
    WaterType read;
    reader.ReadUInt32(); // the record version, which changes nothing yet
    read.shallowOpacity_ = reader.ReadFloat();
    read.deepOpacity_ = reader.ReadFloat();
    read.startDepth_ = reader.ReadFloat();
    read.endDepth_ = reader.ReadFloat();
    read.flowSpeed_ = reader.ReadFloat();
    read.surfaceParams_ = reader.ReadVec3();
    read.flowDirection_ = reader.ReadFloat();
    read.textureScale_.x = reader.ReadFloat();
    read.textureScale_.y = reader.ReadFloat();
    read.color_ = reader.ReadVec3();
    ReadWaterRecordText(reader, read.name_);
    ReadWaterRecordText(reader, read.skyTextureName_);
    ReadWaterRecordText(reader, read.noiseTextureName_);
    if (reader.HasFailed())
        return false;
    CopyValues(read);
    return true;
}

void WaterType::Save(BinaryWriter& writer) const
{
    // The field order must match Load field for field.
    writer.WriteUInt32(kRecordVersion);
    writer.WriteFloat(shallowOpacity_);
    writer.WriteFloat(deepOpacity_);
    writer.WriteFloat(startDepth_);
    writer.WriteFloat(endDepth_);
    writer.WriteFloat(flowSpeed_);
    writer.WriteVec3(surfaceParams_);
    writer.WriteFloat(flowDirection_);
    writer.WriteFloat(textureScale_.x);
    writer.WriteFloat(textureScale_.y);
    writer.WriteVec3(color_);
    writer.WriteString(name_);
    writer.WriteString(skyTextureName_);
    writer.WriteString(noiseTextureName_);
}

void WaterType::LoadResources()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
        return;
    // Each loader returns early when its texture is already held or its name is empty, so repeated
    // calls do not load twice.
    LoadSkyMap(*graphics);
    LoadNoise();
}

void WaterType::LoadSkyMap(GraphicsEngine& graphics)
{
    if (skyTexture_ != nullptr || skyTextureName_.empty())
        return;
    // The name comes from level data: it may not choose a file outside the data folders.
    const std::string name = FileSystem::ConvertFileName(skyTextureName_);
    if (!RegionPaths::IsContainedPath(name)) {
        LogMessage(LOG_WARNING, "Water type '%s': sky texture '%s' is not a data path and is not loaded", name_.c_str(),
                   skyTextureName_.c_str());
        return;
    }
    skyTexture_ = graphics.LoadTexture(name);
}

void WaterType::LoadNoise()
{
    if (noiseTexture_ != nullptr || noiseTextureName_.empty())
        return;
    // Level data names the record as well.
    if (!RegionPaths::IsContainedPath(FileSystem::ConvertFileName(noiseTextureName_))) {
        LogMessage(LOG_WARNING, "Water type '%s': noise record '%s' is not a data path and is not loaded", name_.c_str(),
                   noiseTextureName_.c_str());
        return;
    }
    noiseTexture_ = GraphicsNoiseGen::Get()->AcquireNoiseTexture(noiseTextureName_);
}

void WaterType::UnloadSkyMap()
{
    if (skyTexture_ == nullptr)
        return;
    if (GraphicsEngine* graphics = Graphics())
        graphics->UnloadTexture(skyTexture_);
    skyTexture_ = nullptr;
}

void WaterType::ReleaseNoise()
{
    if (noiseTexture_ == nullptr)
        return;
    // Asking for the generator here would make a new one when it has already been shut down.
    if (GraphicsNoiseGen::HasInstantiated())
        GraphicsNoiseGen::Get()->ReleaseNoiseTexture(noiseTexture_);
    noiseTexture_ = nullptr;
}

void WaterType::ReloadSkyMap()
{
    // Lets a changed sky texture name take effect.
    UnloadSkyMap();
    if (GraphicsEngine* graphics = Graphics())
        LoadSkyMap(*graphics);
}

void WaterType::ReloadNoise()
{
    ReleaseNoise();
    if (Graphics() != nullptr)
        LoadNoise();
}

void WaterType::Update()
{
    const unsigned int frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    // Several elements of one type may call this in a frame; only the first call of each frame
    // recomputes the phase.
    if (frame == lastFrame_)
        return;
    lastFrame_ = frame;
    const double seconds = double(GetGameTime()) * 0.001;
    // Game time is in milliseconds. At 10,000 ms, with speed 0.5 and scale 2, this is 10 × 0.5 / 2
    // = 2.5, so the phase is 0.5.
    texturePhase_ = Fraction(seconds * double(flowSpeed_) / double(GetUsableTextureScale().x));
}

void WaterType::SetShaderParams(GraphicsShader2& shader, const IntVec3& regionOffset) const
{
    static const Name surfaceParams = Name::Create("surfaceParams");
    static const Name waterColor = Name::Create("waterColor");
    static const Name textureScale = Name::Create("textureScale");
    static const Name textureDirection = Name::Create("textureDirection");
    static const Name depthParams = Name::Create("depthParams");
    static const Name textureOffset = Name::Create("textureOffset");
    static const Name skyTexture = Name::Create("skyTexture");

    const Vec2 scale = GetUsableTextureScale();
    const float angle = DegreesToRadians(flowDirection_);
    shader.SetFloat3(surfaceParams, 0, surfaceParams_);
    shader.SetFloat3(waterColor, 0, color_);
    // The shader receives the reciprocal of the scale.
    shader.SetFloat2(textureScale, 0, 1.0f / scale.x, 1.0f / scale.y);
    shader.SetFloat2(textureDirection, 0, std::cos(angle), std::sin(angle));
    shader.SetFloat4(depthParams, 0, startDepth_, endDepth_, shallowOpacity_, deepOpacity_);
    // Only the fractional part of the region offset over the scale is passed. With offset 1000 and
    // scale 16 that is 0.5, plus the phase in U only.
    shader.SetFloat2(textureOffset, 0, Fraction(double(regionOffset.x) / scale.x) + texturePhase_,
                     Fraction(double(regionOffset.z) / scale.y));
    shader.SetTexture(skyTexture, 0, skyTexture_ != nullptr ? skyTexture_->GetTexture() : nullptr);
    if (noiseTexture_ != nullptr) {
        static const Name bumpTexture = Name::Create("bumpTexture");
        shader.SetTexture(bumpTexture, 0, noiseTexture_->GetTexture());
        // The noise texture is flagged for update whenever a shader uses it.
        noiseTexture_->SetNeedsUpdate(true);
    }
}

float WaterType::CalculateOpacity(float depth) const
{
    // k runs from 0 at the start depth to 1 at the end depth. The divisor is at least 1 even when
    // the end depth is not past the start. With start 0, end 4 and depth 1, k is 0.25.
    const float k = std::min(std::max(depth - startDepth_, 0.0f) / std::max(endDepth_ - startDepth_, 1.0f), 1.0f);
    return (1.0f - k) * shallowOpacity_ + k * deepOpacity_;
}

Vec2 WaterType::CalculateVelocity() const
{
    // The flow direction is in degrees; 90 degrees gives about (0, speed).
    const float angle = flowDirection_ * (1.0f / 180.0f) * Pi;
    return Vec2(std::cos(angle), std::sin(angle)) * flowSpeed_;
}

Vec2 WaterType::GetUsableTextureScale() const
{
    return Vec2(UsableScale(textureScale_.x), UsableScale(textureScale_.y));
}

} // namespace GAME
