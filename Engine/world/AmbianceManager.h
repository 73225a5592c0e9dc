#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Vec3.h"
#include "core/objects/UniqueId.h"
#include "world/BlendValue.h"
#include "world/coords/WorldVec3.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace GAME {

class AmbientSectorData;
class FogSectorData;
class Level;
class NameSectorData;
class WorldFrustum;

// What the sectors painted about the player (the target the host sets) make the player see and
// hear: the graphics engine's fog and the light, sky-ambient and ground-ambient colours of the two
// environments (underground and above ground), the place name shown on screen, the music, ambient
// and event music playlists given to the jukebox, whether a boss sector lies under the target,
// and, from the time of day, the scale of night lights and the shadow intensity.
//
// Fog and colours are moving averages of the last 20 environment updates, so they glide from one
// sector to the next; entering fog from clear ground takes the fog's colour at once while its
// density eases in.
//
// The engine owns one, resets it when the world unloads and updates it every frame; the host
// updates the environments (typically once a frame for the view). Main thread only; levels still
// loading are skipped.
class GAME_API AmbianceManager {
public:
    enum Environment {
        UNDERGROUND = 0,
        OUTSIDE = 1,
    };

    // How many environment updates the averages span.
    static constexpr std::size_t kHistoryLength = 20;

    AmbianceManager();
    virtual ~AmbianceManager();
    AmbianceManager(const AmbianceManager&) = delete;
    AmbianceManager& operator=(const AmbianceManager&) = delete;

    // Back to the state of a new world: no target, nothing shown or played, both environments'
    // colours black until their next update. The averages keep their samples.
    virtual void Reset();
    void SetTargetPosition(const WorldVec3& target);
    // The frame: the name text, music, boss flag, outdoor blend, night-light scale and shadow
    // intensity of the target; nothing without a world, a target or the target's level.
    virtual void Update(int elapsedMilliseconds);
    // Takes the fog sector under the point into the averages of its region's environment, and
    // sets the graphics engine's fog from them; nothing while the point's level is not there.
    void UpdateEnvironmentEffects(const WorldVec3& point);
    // The same at the far side of every portal that the frustum sees in the regions it meets.
    void UpdateEnvironmentEffects(const WorldFrustum& frustum);
    // Off: white environment colours and no fog.
    void EnableEnvironmentEffects(bool enabled) { environmentEffects_ = enabled; }

    const Color& GetLightColor(Environment environment) const { return environments_[environment].light; }
    const Color& GetSkyAmbientColor(Environment environment) const { return environments_[environment].sky; }
    const Color& GetGroundAmbientColor(Environment environment) const { return environments_[environment].ground; }
    float GetNightLightScale() const { return nightLightScale_; }
    float GetShadowIntensity() const { return shadowIntensity_; }
    bool TargetIsInBossMusicZone() const { return inBossMusicZone_; }
    // Forgets the music playlist last given, so that the next update in a music sector gives it
    // again (the jukebox's boss music has taken over).
    void ResetAmbientMusic() { currentMusicPlaylist_.clear(); }
    // The day-and-night manager's light direction.
    Vec3 GetLightDirection() const;

private:
    // The fog of one fog sector, as the averages take it.
    struct FogSample {
        Color color;
        float depthParameter1 = 0.0f;
        float depthParameter2 = 0.0f;
        float heightParameter1 = 0.0f;
        float heightParameter2 = 0.0f;
    };
    // The averages of one environment and the colours they give.
    struct EnvironmentBlock {
        std::deque<float> depthDensities;
        std::deque<float> heightDensities;
        std::deque<FogSample> fogs;
        std::deque<Color> lights;
        std::deque<Color> grounds;
        std::deque<Color> skies;
        Color light;
        Color sky;
        Color ground;
    };

    // The sector ids under a point of the level's region, layers 0 to 3.
    static std::array<UniqueId, 4> GetSectorIds(Level& level, const Vec3& position);
    void UpdateName(const NameSectorData* name, int elapsedMilliseconds);
    void UpdateMusic(const AmbientSectorData& ambient);
    bool HasSeen(const std::string& name) const;
    void TakeSample(EnvironmentBlock& block, const FogSectorData* fog);
    void ApplyEnvironment(EnvironmentBlock& block);
    // From the time of day: 1 at night, 0 by day, easing over the hour before sunset and the
    // hour after sunrise.
    static float GetNightFactor();
    // From the time of day: 1 at night, 0 by day, changing over six minutes at sunset and sunrise.
    static float GetShadowFactor();

    std::vector<std::string> seen_;
    std::string currentName_;
    float nameTimer_ = 0.0f;
    float nameVisibility_ = 1.0f;
    std::string currentMusicPlaylist_;
    std::string currentAmbientPlaylist_;
    std::string currentEventMusic_;
    WorldVec3 target_;
    bool targetSet_ = false;
    bool environmentEffects_ = true;
    BlendValue outdoorBlend_;
    float nightLightScale_ = 1.0f;
    float shadowIntensity_ = 1.0f;
    std::array<EnvironmentBlock, 2> environments_;
    bool inBossMusicZone_ = false;
};

} // namespace GAME
