#include "SampleActors.h"

#include "core/Engine.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "entities/Actor.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/scene/GraphicsSceneRenderer.h"

namespace {

constexpr const char* kWalkerRecord = "Records/Actors/SampleWalker.dbr";
constexpr const char* kWalkAnimation = "Anims/SampleWalk.anm";
constexpr float kStageHalfWidth = 6.0f;

// The sample's renderer: the basic shader takes everything it needs from the passes.
class SampleRenderer : public GAME::GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GAME::GraphicsCanvas&, GAME::GraphicsShader2*) override {}
};

} // namespace

SampleActors::SampleActors(GAME::Engine& engine)
    : engine_(engine), region_(GAME::ABBox(GAME::Vec3(), GAME::Vec3(50.0f, 50.0f, 50.0f)))
{
    // In front of the stage, at the walkers' middle, looking along z.
    camera_.SetCoords(GAME::Coords::Translation({0.0f, 1.0f, -10.0f}));
}

SampleActors::~SampleActors()
{
    Shutdown();
}

bool SampleActors::Start()
{
    GAME::GraphicsEngine* graphics = engine_.GetGraphicsEngine();
    if (graphics == nullptr)
        return false;
    walk_ = graphics->LoadAnimation(kWalkAnimation);
    // Three walkers on rows one behind the other, at different paces and places in the walk.
    for (int i = 0; i < 3; ++i) {
        GAME::Object* object = GAME::ObjectManager::Get()->CreateObjectFromFile(kWalkerRecord, 0, true);
        if (object == nullptr || !object->IsA(GAME::Actor::classInfo)) {
            engine_.Log(GAME::LOG_WARNING, "SampleHost: the sample walker '%s' cannot be made", kWalkerRecord);
            if (object != nullptr)
                GAME::ObjectManager::Get()->DestroyObjectEx(object, __FILE__, __LINE__);
            return false;
        }
        auto* actor = static_cast<GAME::Actor*>(object);
        const float row = static_cast<float>(i);
        actor->SetCoords(GAME::WorldCoords(&region_, GAME::Coords::Translation({-4.0f + 3.0f * row, 0.0f, 2.0f * row})));
        actor->PlayAnimation(0, walk_, true, 0.8f + 0.3f * row, 0);
        // Its mesh, and the shader and textures that go with it, load in the background.
        actor->PreLoad(true);
        actors_.push_back(actor);
    }
    return true;
}

void SampleActors::Frame(int elapsedMilliseconds)
{
    const float seconds = static_cast<float>(elapsedMilliseconds) * 0.001f;
    for (GAME::Actor* actor : actors_) {
        actor->Update(elapsedMilliseconds);
        GAME::Coords coords = actor->GetCoords().GetRegionCoords();
        coords.origin += actor->GetMotion() * seconds;
        if (coords.origin.x > kStageHalfWidth)
            coords.origin.x -= 2.0f * kStageHalfWidth;
        actor->SetCoords(GAME::WorldCoords(&region_, coords));
        actor->UpdateBoundingBox();
    }
}

void SampleActors::Render(GAME::GraphicsCanvas& canvas)
{
    if (actors_.empty())
        return;
    const GAME::Viewport viewport(0, 0, canvas.GetWidth(), canvas.GetHeight());
    const GAME::Frustum frustum = camera_.GetFrustum(viewport);
    SampleRenderer renderer;
    renderer.SetViewer(&region_, camera_, viewport, frustum);
    renderer.AddRegionToScene(&region_);
    for (GAME::Actor* actor : actors_)
        actor->AddToScene(renderer, &frustum);
    // The 2D scene beneath leaves its depth behind.
    canvas.GetRenderDevice()->SetViewport(viewport);
    canvas.GetRenderDevice()->Clear(GAME::RENDER_CLEAR_DEPTH);
    renderer.RenderStyle(canvas, GAME::Name::Create("normal"));
}

void SampleActors::Shutdown()
{
    for (GAME::Actor* actor : actors_) {
        actor->SetCoords(GAME::WorldCoords());
        GAME::ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
    }
    actors_.clear();
    if (walk_ != nullptr && engine_.GetGraphicsEngine() != nullptr)
        engine_.GetGraphicsEngine()->UnloadAnimation(walk_);
    walk_ = nullptr;
}
