/*
 * Draws several wavy lines between two world points as an animated beam and passes them to a
 * separate effect entity. Each update rebuilds every line from the accumulated beam time, measured
 * in the start point's region, then hands the segments on. The effect entity is looked up by
 * object id on each use, so a destroyed or deleted entity yields null.
 */
#include "entities/effects/ChaosBeam.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "data/database/LoadTable.h"
#include "entities/effects/EffectEntity.h"
#include "entities/effects/SimpleSeg.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace GAME {

GAME_DEFINE_CLASS(ChaosBeam, LineEffect)

namespace {

constexpr const char* kTexture = "Effects/MonsterFX/Zozodid_Chaos_Bolt_Line01.tex";
constexpr const char* kShader = "Shaders/Effects/Chaos.ssh";
constexpr float kPointsPerUnit = 5.0f;
constexpr float kBoundsHalf = 20.0f;

Vec3 Normalised(const Vec3& v)
{
    return v / v.Length();
}

} // namespace

ChaosBeam::ChaosBeam()
{
    for (int& period : periods_)
        period = static_cast<int>(static_cast<float>(Random()) / 32767.0f * 1000.0f + 500.0f);
    // One more line than kLineCount is kept; BuildLines never fills the last, so it stays empty.
    Lines().assign(kLineCount + 1, {});
    SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    SetWidth(0.5f);
    SetTextureStretch(6.0f);
    SetTexture(kTexture);
    SetShader(kShader);
    SetTopBottomPercent(1.0f, 0.0f);
    SetTaperCount(5);
}

ChaosBeam::~ChaosBeam()
{
    // When the beam is destroyed, a live effect entity stops emitting and is marked to remove
    // itself.
    if (EffectEntity* entity = GetEffectEntity()) {
        entity->StopEmitting();
        entity->SetSelfRemove(true);
    }
}

void ChaosBeam::Load(const LoadTable& table)
{
    LineEffect::Load(table);
    SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    // The record's default of 0 keeps the constructor's stretch.
    SetTextureStretch(table.GetFloat("TextureStretch", 0.0f));
    const std::string texture = table.GetValue("Texture", "");
    const std::string shader = table.GetValue("Shader", "");
    if (!shader.empty())
        SetShader(shader.c_str());
    if (!texture.empty())
        SetTexture(texture.c_str());
}

void ChaosBeam::SetEndPoints(const WorldVec3& start, const WorldVec3& end)
{
    SetStartPoint(start);
    SetEndPoint(end);
    // A fixed box, 20 units each way, rather than one fitted to the end points.
    SetBounds(Vec3(-kBoundsHalf, -kBoundsHalf, -kBoundsHalf), Vec3(kBoundsHalf, kBoundsHalf, kBoundsHalf));
    UpdateBoundingBox();
}

void ChaosBeam::Liberate()
{
    liberated_ = true;
    // While in the world, the beam is removed through the engine's world if one exists, else
    // through its region; either way it is then destroyed through the object manager.
    if (IsInWorld()) {
        if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
            world->RemoveEntity(this);
        else if (Region* region = GetRegion())
            region->RemoveEntity(this);
    }
    ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
}

void ChaosBeam::SetEffectEntity(EffectEntity* entity)
{
    effectEntityId_ = entity != nullptr ? entity->GetObjectId() : 0;
}

EffectEntity* ChaosBeam::GetEffectEntity() const
{
    if (effectEntityId_ == 0)
        return nullptr;
    ObjectManager* objects = ObjectManager::Get();
    Object* object = objects->GetObjectById(effectEntityId_);
    // Rejects an id that names nothing, an object on the manager's deleted list, or an object of
    // another class.
    if (object == nullptr || objects->IsObjectOnDeletedList(object) || !object->IsA(EffectEntity::classInfo))
        return nullptr;
    return static_cast<EffectEntity*>(object);
}

void ChaosBeam::UpdateSelf(int elapsedMilliseconds)
{
    LineEffect::UpdateSelf(elapsedMilliseconds);
    Region* region = GetStartPoint().GetRegion();
    if (region == nullptr)
        return;
    WorldVec3 end = GetEndPoint();
    // The end is taken into the start's region so both positions share one frame; with no start
    // region, nothing is built or fed.
    end.MakeRelative(region);
    beamTime_ += elapsedMilliseconds;
    BuildLines(GetStartPoint().GetRegionPosition(), end.GetRegionPosition(), static_cast<float>(beamTime_) * 0.001f);
    Feed();
}

void ChaosBeam::BuildLines(const Vec3& start, const Vec3& end, float t)
{
    std::vector<std::vector<Vec3>>& lines = Lines();
    lines.resize(kLineCount + 1);
    for (std::vector<Vec3>& line : lines)
        line.clear();

    const float length = (end - start).Length();
    // One point per fifth of a unit, truncated: a length of 3.7 gives 18 points, each step 3.7 /
    // 18, about 0.206 units. The walk begins at start and ends one step short of end.
    const float pointsAlong = std::trunc(kPointsPerUnit * length);
    // Ends closer than one step (or not finite) give no points, and nothing to divide by.
    if (!(pointsAlong >= 1.0f) || !std::isfinite(pointsAlong))
        return;
    // The envelope needs the true count; the walk stops at the cap.
    const float n = pointsAlong;
    const int walked = pointsAlong < static_cast<float>(kMaxPoints) ? static_cast<int>(pointsAlong) : kMaxPoints;
    const Vec3 step = (end - start) / length * (length / n);

    // Two unit vectors across the beam; a vertical beam has no horizontal cross, and takes x.
    const Vec3 acrossUp(-step.z, 0.0f, step.x);
    const Vec3 a = acrossUp.LengthSquared() > 1e-12f * step.LengthSquared() ? Normalised(acrossUp) : Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 b = Normalised(Cross(a, step));

    offsets_.resize(static_cast<std::size_t>(walked));
    for (int i = 0; i < walked; ++i) {
        const float fi = static_cast<float>(i);
        // The shared envelope rises by 0.05 per point from either end, up to 1; with 18 points,
        // point 9 gets 0.45.
        const float envelope = std::min(std::min(fi * 0.05f, (n - fi) * 0.05f), 1.0f);
        const float wave = std::sin(fi / 23.0f - t / 3.0f) + std::cos(fi / 31.0f + 2.0f * t);
        // The common sway along a, up to 4 units either way, is the same for every line.
        offsets_[static_cast<std::size_t>(i)] = a * (2.0f * wave * envelope);
    }

    for (int k = 0; k < kLineCount; ++k) {
        const float p = static_cast<float>(periods_[k]) * 0.001f;
        std::vector<Vec3>& line = lines[static_cast<std::size_t>(k)];
        line.reserve(static_cast<std::size_t>(walked));
        Vec3 position = start;
        for (int j = 0; j < walked; ++j) {
            const float fj = static_cast<float>(j);
            const float f1 = std::sin(0.25f * fj + 2.0f * t) * std::cos(fj / (10.0f * p) + t / 3.0f);
            const float f2 = std::cos(0.1f * fj + 2.0f * t) * std::sin(fj * p / 2.0f + t / 2.0f);
            float strength = 1.0f;
            const float fromStart = (position - start).Length();
            const float toEnd = (position - end).Length();
            // Within a unit of the start, the wobble grows from 0 with distance. Within a unit of
            // the end, it rises from 1 to 2.5 at the end, and that rule wins when both apply.
            if (fromStart < 1.0f)
                strength = fromStart;
            if (toEnd < 1.0f)
                strength = (1.0f - toEnd) * 1.5f + 1.0f;
            strength *= 0.3f;
            // Points are stored relative to the start.
            line.push_back(position + offsets_[static_cast<std::size_t>(j)] + a * (f1 * strength) + b * (f2 * strength) -
                           start);
            position += step;
        }
    }
}

void ChaosBeam::Feed() const
{
    EffectEntity* entity = GetEffectEntity();
    if (entity == nullptr)
        return;
    std::vector<SimpleSeg> segments;
    std::vector<bool> firstOfLine;
    for (int k = 0; k < GetNumLines(); ++k) {
        const std::vector<Vec3>& line = GetLine(k);
        // A line with fewer than two points adds no segment; firstOfLine runs parallel to segments
        // and marks where each line begins.
        for (std::size_t i = 1; i < line.size(); ++i) {
            segments.push_back({line[i - 1], line[i]});
            firstOfLine.push_back(i == 1);
        }
    }
    entity->SetDynamicLines(segments, firstOfLine);
}

} // namespace GAME
