/*
 * Turns the sectors under a target point into what the player sees and hears. Update looks up the
 * fog, name, ambient and boss sectors at the target each frame, fades the place name in and out,
 * hands playlists to the jukebox, and derives the outdoor blend, night-light scale and shadow
 * intensity from the region and the time of day. UpdateEnvironmentEffects samples the fog sector
 * under a point, or past each visible portal, into 20-entry histories per environment and sets the
 * graphics engine's fog and the environment colours from their means. Place names and event music
 * share one seen list.
 */
#include "world/AmbianceManager.h"

#include "core/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "platform/Jukebox.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/BossSectorData.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"
#include "world/sectors/SectorDataManager.h"

#include <algorithm>

namespace GAME {

namespace {

// A name fades in over 3 s, stays 3 s and fades out over 3 s.
constexpr float kNameSeconds = 9.0f;
constexpr float kNameFadeSeconds = 3.0f;
// Densities this small count as no fog.
constexpr float kNoFog = 0.0001f;
// The neutral colour used as history padding, and as the colour when there is no fog sector or
// effects are off.
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kBlack(0.0f, 0.0f, 0.0f, 1.0f);

// Alpha from the countdown timer, which starts at 9 and falls: from 9 to 6 it rises from 0 to 1
// (7.5 gives 0.5), stays 1 down to 3, then falls to 0 at 0 (1.5 gives 0.5).
float NameAlpha(float timer)
{
    if (timer > kNameSeconds - kNameFadeSeconds)
        return 1.0f - (timer - (kNameSeconds - kNameFadeSeconds)) / kNameFadeSeconds;
    if (timer < kNameFadeSeconds)
        return 1.0f - (kNameFadeSeconds - timer) / kNameFadeSeconds;
    return 1.0f;
}

template <class T>
void PadAndDropOldest(std::deque<T>& history, const T& padding)
{
    // Tops the history up to 20 with padding, then drops the oldest, leaving 19 so that the
    // caller's push makes 20 again; a new block starts as 19 pads.
    while (history.size() < AmbianceManager::kHistoryLength)
        history.push_back(padding);
    history.pop_front();
}

float Mean(const std::deque<float>& values)
{
    if (values.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const float value : values)
        sum += value;
    return sum / static_cast<float>(values.size());
}

// The mean of the colours' red, green and blue, with alpha 1.
Color MeanColor(const std::deque<Color>& colors)
{
    if (colors.empty())
        return kWhite;
    Color sum;
    for (const Color& color : colors) {
        sum.r += color.r;
        sum.g += color.g;
        sum.b += color.b;
    }
    const float n = static_cast<float>(colors.size());
    return Color(sum.r / n, sum.g / n, sum.b / n, 1.0f);
}

} // namespace

AmbianceManager::AmbianceManager()
{
    // Qualified call, so the base reset runs here; a virtual call from a constructor would not
    // reach a derived override in any case.
    AmbianceManager::Reset();
}

AmbianceManager::~AmbianceManager() = default;

void AmbianceManager::Reset()
{
    seen_.clear();
    currentName_.clear();
    nameVisibility_ = 1.0f;
    currentMusicPlaylist_.clear();
    currentAmbientPlaylist_.clear();
    currentEventMusic_.clear();
    target_ = WorldVec3();
    targetSet_ = false;
    environmentEffects_ = true;
    // Starts fully outdoors, eases a tenth of the remaining way per step and snaps once within
    // 0.001.
    outdoorBlend_ = BlendValue(1.0f, 0.1f, 0.001f, 0.0f, 1.0f);
    nightLightScale_ = 1.0f;
    shadowIntensity_ = 1.0f;
    for (EnvironmentBlock& block : environments_) {
        block.light = kBlack;
        block.sky = kBlack;
        block.ground = kBlack;
    }
    inBossMusicZone_ = false;
}

void AmbianceManager::SetTargetPosition(const WorldVec3& target)
{
    target_ = target;
    targetSet_ = true;
}

std::array<UniqueId, 4> AmbianceManager::GetSectorIds(Level& level, const Vec3& position)
{
    // Truncated toward zero, as cells are counted.
    const int x = static_cast<int>(position.x);
    const int z = static_cast<int>(position.z);
    const SectorLayers& layers = level.GetSectorLayers();
    // The result is read as ids[SECTOR_...], so its order must follow the layer values.
    return {layers.GetTargetId(SECTOR_FOG, x, z), layers.GetTargetId(SECTOR_NAME, x, z),
            layers.GetTargetId(SECTOR_AMBIENT, x, z), layers.GetTargetId(SECTOR_BOSS, x, z)};
}

void AmbianceManager::Update(int elapsedMilliseconds)
{
    if (gEngine == nullptr || gEngine->GetWorld() == nullptr || !targetSet_)
        return;
    Region* region = target_.GetRegion();
    // A level still loading belongs to its loading thread.
    if (region == nullptr || !region->IsLevelLoaded())
        return;
    Level* level = region->GetLevelPtr();
    if (level == nullptr)
        return;
    const std::array<UniqueId, 4> ids = GetSectorIds(*level, target_.GetRegionPosition());
    const SectorDataManager& records = gEngine->GetSectorDataManager();

    // The static casts rely on each layer's records being of that layer's type; a null name still
    // advances the fade.
    UpdateName(static_cast<const NameSectorData*>(records.GetSectorData(SECTOR_NAME, ids[SECTOR_NAME])),
               elapsedMilliseconds);
    if (const auto* ambient = static_cast<const AmbientSectorData*>(records.GetSectorData(SECTOR_AMBIENT, ids[SECTOR_AMBIENT])))
        UpdateMusic(*ambient);
    // True whenever any boss record lies under the target.
    inBossMusicZone_ = records.GetSectorData(SECTOR_BOSS, ids[SECTOR_BOSS]) != nullptr;

    outdoorBlend_.Set(region->IsUnderground() ? 0.0f : 1.0f);
    // Step clamps its factor to 0..1, so any frame of 1 ms or more moves the blend a tenth of the
    // way left, and a 0 ms frame leaves it where it is.
    outdoorBlend_.Step(static_cast<float>(elapsedMilliseconds));
    // Underground the blend is 0 and the scale is 1 at any hour; fully outdoors the scale equals
    // the night factor, so 0 by day and 1 at night.
    nightLightScale_ = std::clamp(GetNightFactor() + 1.0f - outdoorBlend_.GetValue(), 0.0f, 1.0f);
    shadowIntensity_ = GetShadowFactor();
}

void AmbianceManager::UpdateName(const NameSectorData* name, int elapsedMilliseconds)
{
    float alpha = 0.0f;
    if (nameTimer_ > 0.0f) {
        // Counts down in seconds and stops at 0, where the text is invisible.
        nameTimer_ = std::max(nameTimer_ - static_cast<float>(elapsedMilliseconds) * 0.001f, 0.0f);
        alpha = NameAlpha(nameTimer_);
    }
    // A new name restarts the 9-second fade from alpha 0; the same name again does nothing, so
    // re-entering a sector of that name after a nameless area does not replay it.
    if (name != nullptr && name->displayName != currentName_) {
        currentName_ = name->displayName;
        nameTimer_ = kNameSeconds;
        alpha = 0.0f;
        const bool seen = HasSeen(currentName_);
        if (!seen)
            seen_.push_back(currentName_);
        // Hidden only when the name was seen before and is marked to show once, so the first visit
        // always shows it.
        nameVisibility_ = !seen || !name->onlyShowOnce ? 1.0f : 0.0f;
    }
    // Called every frame, so leaving a text-cinematic sector turns the mode off at once.
    gEngine->SetTextCinematic(name != nullptr && name->textCinematic);
    gEngine->SetCinematicText(currentName_, alpha * nameVisibility_);
}

void AmbianceManager::UpdateMusic(const AmbientSectorData& ambient)
{
    Jukebox& jukebox = *Jukebox::Get();
    // The music playlist and event music change only while music is playing; the ambient playlist
    // below changes either way.
    if (jukebox.IsPlayingMusic()) {
        if (ambient.musicPlaylist != currentMusicPlaylist_) {
            jukebox.LoadMusicPlaylist(ambient.musicPlaylist);
            currentMusicPlaylist_ = ambient.musicPlaylist;
        }
        // Event music plays once: the seen list keeps what has played.
        if (ambient.eventMusic != currentEventMusic_ && !HasSeen(ambient.eventMusic)) {
            jukebox.PlayEventMusic(ambient.eventMusic, false);
            currentEventMusic_ = ambient.eventMusic;
            seen_.push_back(ambient.eventMusic);
        }
    }
    // Compared by value, so moving between sectors with the same playlist does not reload it.
    if (ambient.ambientPlaylist != currentAmbientPlaylist_) {
        jukebox.LoadAmbientPlaylist(ambient.ambientPlaylist, false);
        currentAmbientPlaylist_ = ambient.ambientPlaylist;
    }
}

bool AmbianceManager::HasSeen(const std::string& name) const
{
    return std::find(seen_.begin(), seen_.end(), name) != seen_.end();
}

float AmbianceManager::GetNightFactor()
{
    const DayNightManager& dayNight = *DayNightManager::Get();
    const float t = dayNight.GetTimeInHours();
    const float sunrise = dayNight.GetSunrise();
    const float sunset = dayNight.GetSunset();
    // The dusk hour starts an hour before sunset, wrapped into the day: a sunset at 0.5 gives
    // 23.5.
    float beforeSunset = sunset - 1.0f;
    if (beforeSunset < 0.0f)
        beforeSunset += DayNightManager::kHoursPerDay;
    float f = 0.0f;
    // The ranges are tested in order, day first; at dusk the factor is f as IsTimeBetween sets it,
    // and at dawn it is 1 - f.
    if (dayNight.IsTimeBetween(t, sunrise + 1.0f, beforeSunset, f))
        return 0.0f;
    if (dayNight.IsTimeBetween(t, sunset, sunrise, f))
        return 1.0f;
    if (dayNight.IsTimeBetween(t, beforeSunset, sunset, f))
        return f; // dusk
    if (dayNight.IsTimeBetween(t, sunrise, sunrise + 1.0f, f))
        return 1.0f - f; // dawn
    return 0.0f;
}

float AmbianceManager::GetShadowFactor()
{
    const DayNightManager& dayNight = *DayNightManager::Get();
    const float t = dayNight.GetTimeInHours();
    const float sunrise = dayNight.GetSunrise();
    const float sunset = dayNight.GetSunset();
    float f = 0.0f;
    // 0.1 hours is six minutes: the factor changes over the six minutes after sunset and the six
    // before sunrise.
    if (dayNight.IsTimeBetween(t, sunset, sunset + 0.1f, f))
        return f;
    if (dayNight.IsTimeBetween(t, sunrise - 0.1f, sunrise, f))
        return 1.0f - f;
    if (dayNight.IsTimeBetween(t, sunset + 0.1f, sunrise - 0.1f, f))
        return 1.0f;
    return 0.0f;
}

void AmbianceManager::UpdateEnvironmentEffects(const WorldVec3& point)
{
    if (gEngine == nullptr)
        return;
    Region* region = point.GetRegion();
    if (region == nullptr || !region->IsLevelLoaded())
        return;
    Level* level = region->GetLevelPtr();
    if (level == nullptr)
        return;
    const UniqueId fogId = GetSectorIds(*level, point.GetRegionPosition())[SECTOR_FOG];
    const auto* fog =
        static_cast<const FogSectorData*>(gEngine->GetSectorDataManager().GetSectorData(SECTOR_FOG, fogId));
    // The point's own region decides which of the two histories takes the sample.
    EnvironmentBlock& block = environments_[region->IsUnderground() ? UNDERGROUND : OUTSIDE];
    TakeSample(block, fog);
    ApplyEnvironment(block);
}

void AmbianceManager::TakeSample(EnvironmentBlock& block, const FogSectorData* fog)
{
    PadAndDropOldest(block.depthDensities, 0.0f);
    PadAndDropOldest(block.heightDensities, 0.0f);
    PadAndDropOldest(block.lights, kWhite);
    PadAndDropOldest(block.grounds, kWhite);
    PadAndDropOldest(block.skies, kWhite);
    // Fog samples are not padded; with no fog sector none is added, so this list can hold fewer
    // than 20.
    if (block.fogs.size() >= kHistoryLength)
        block.fogs.pop_front();

    // No fog sector counts as clear air: zero densities and white colours enter the averages.
    if (fog == nullptr) {
        block.depthDensities.push_back(0.0f);
        block.heightDensities.push_back(0.0f);
        block.lights.push_back(kWhite);
        block.grounds.push_back(kWhite);
        block.skies.push_back(kWhite);
        return;
    }
    // Sums the 19 densities kept from before this sample; zero means the block was clear for all
    // of them.
    float recent = 0.0f;
    for (const float density : block.depthDensities)
        recent += density;
    for (const float density : block.heightDensities)
        recent += density;
    // The new density eases in: 0.02 after 19 clear updates gives a mean of 0.001, reaching 0.02
    // after 20 updates in the fog.
    block.depthDensities.push_back(fog->depthFogDensity);
    block.heightDensities.push_back(fog->heightFogDensity);
    block.lights.push_back(fog->lightColor);
    block.grounds.push_back(fog->groundAmbientColor);
    block.skies.push_back(fog->skyAmbientColor);
    const FogSample sample{fog->fogColor, float(fog->depthFogParameter1), float(fog->depthFogParameter2),
                           float(fog->heightFogParameter1), float(fog->heightFogParameter2)};
    // Coming out of clear air the fog takes this sector's colour at once; its density eases in.
    if (recent <= kNoFog)
        block.fogs.assign(kHistoryLength, sample);
    else
        block.fogs.push_back(sample);
}

void AmbianceManager::ApplyEnvironment(EnvironmentBlock& block)
{
    // Effects off: white colours here and zero densities below, so the fog is switched off.
    if (!environmentEffects_) {
        block.light = kWhite;
        block.sky = kWhite;
        block.ground = kWhite;
    } else {
        block.light = MeanColor(block.lights);
        block.sky = MeanColor(block.skies);
        block.ground = MeanColor(block.grounds);
    }

    GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    // The colours are set even without a graphics engine; only the fog needs one.
    if (graphics == nullptr)
        return;
    const float depth = environmentEffects_ ? Mean(block.depthDensities) : 0.0f;
    const float height = environmentEffects_ ? Mean(block.heightDensities) : 0.0f;
    // Fog stays off while both mean densities are negligible or no fog sample has been taken.
    if ((depth <= kNoFog && height <= kNoFog) || block.fogs.empty()) {
        graphics->EnableFog(false);
        return;
    }
    FogSample mean;
    for (const FogSample& fog : block.fogs) {
        mean.color.r += fog.color.r;
        mean.color.g += fog.color.g;
        mean.color.b += fog.color.b;
        mean.depthParameter1 += fog.depthParameter1;
        mean.depthParameter2 += fog.depthParameter2;
        mean.heightParameter1 += fog.heightParameter1;
        mean.heightParameter2 += fog.heightParameter2;
    }
    const float n = static_cast<float>(block.fogs.size());
    graphics->EnableFog(true);
    graphics->SetFogColor(mean.color.r / n, mean.color.g / n, mean.color.b / n);
    // The fog parameters are means over the fog samples alone, while the densities are means over
    // all 20 entries, clear ones included.
    graphics->SetDepthFog(mean.depthParameter1 / n, mean.depthParameter2 / n, depth);
    graphics->SetHeightFog(mean.heightParameter1 / n, mean.heightParameter2 / n, height);
}

void AmbianceManager::UpdateEnvironmentEffects(const WorldFrustum& frustum)
{
    Region* from = frustum.GetRegion();
    World* world = from != nullptr ? World::Of(from) : nullptr;
    if (world == nullptr)
        return;
    std::vector<Region*> regions;
    // Each region the frustum reaches is tested in that region's own frame, through the relative
    // frustum.
    world->GetRegionsInFrustum(regions, from, frustum.GetRegionFrustum(), false);
    for (Region* region : regions) {
        Frustum local;
        frustum.GetRelativeFrustum(region, local);
        for (int i = 0; i < region->GetNumPortals(); ++i) {
            const Portal* portal = region->GetPortal(i);
            if (!portal->TestIntersection(local))
                continue;
            if (const Portal* other = portal->GetConnectedPortal())
                UpdateEnvironmentEffects(other->GetChokePoint().GetOrigin());
        }
    }
}

Vec3 AmbianceManager::GetLightDirection() const
{
    return DayNightManager::Get()->GetLightDirection();
}

} // namespace GAME
