#pragma once

#include "graphics/DisplayWidget.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "core/threads/Timer.h"
#include "world/regions/Region.h"

#include <functional>
#include <vector>

namespace GAME {
class Actor;
class Effect;
class EffectEntity;
class Engine;
class GraphicsAnim;
} // namespace GAME

// A few actors of the sample data set walking across the ground of a region of their own, moved
// each frame by the root motion of their walk, and drawn lit through a normal renderer over the
// sample scene: sky and ground ambient and a sun whose shadows the walkers throw on the ground,
// and a particle effect whose sparks rise over the stage and whose light glows on it.
// Main thread; Shutdown before the engine shuts down.
class SampleActors : public GAME::DisplayWidget {
public:
    explicit SampleActors(GAME::Engine& engine);
    ~SampleActors() override;

    // False, with a warning logged, when the actors cannot be made.
    bool Start();
    // Advances the actors by one frame's time and walks them; one that leaves the region's
    // stage comes back at its other side.
    void Frame(int elapsedMilliseconds);
    // Brings in, before the first frame, what the stage loads in the background after Start: the
    // glow's effect file and then what its emitters draw with. waitForLoads waits for the loader.
    void LoadBeforeFirstFrame(const std::function<void()>& waitForLoads);
    void Render(GAME::GraphicsCanvas& canvas) override;
    void Shutdown();

    // The walkers that draw under their pose: those whose loaded mesh has bones and whose shaders
    // take a bone palette ("boneMatrix"), and the vertices of their meshes.
    struct Skinning {
        int walkers = 0;
        long long vertices = 0;
    };
    Skinning GetSkinning() const;

private:
    // The stage's own clock, advanced by the frames it is given: the glow's emitters run on it,
    // so that a frame shows the same sparks and light however long the machine took to draw it.
    class StageTimer : public GAME::Timer {
    public:
        explicit StageTimer(const int& now) : now_(now) { Start(); }

    protected:
        int GetInternalTime() const override { return now_; }

    private:
        const int& now_;
    };

    // Puts the glow's emitters on the stage clock, with random numbers of their own seed, once its
    // effect is made.
    void ClockGlow();

    GAME::Engine& engine_;
    GAME::Region region_;
    GAME::Camera camera_;
    GAME::GraphicsMeshInstance ground_;
    const GAME::GraphicsAnim* walk_ = nullptr; // counted with the graphics engine
    std::vector<GAME::Actor*> actors_;         // the object manager's
    GAME::EffectEntity* glow_ = nullptr;       // the object manager's
    const GAME::Effect* clockedEffect_ = nullptr; // the glow's effect whose emitters run on stageTime_
    int stageTime_ = 0;                           // milliseconds of frames given to the stage
};
