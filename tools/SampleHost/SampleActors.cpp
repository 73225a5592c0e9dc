#include "SampleActors.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "entities/Actor.h"
#include "entities/effects/Effect.h"
#include "entities/effects/EffectEntity.h"
#include "entities/effects/Emitter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Level.h"

namespace {

constexpr const char* kWalkerRecord = "Records/Actors/SampleWalker.dbr";
constexpr const char* kWalkAnimation = "Anims/SampleWalk.anm";
constexpr const char* kGroundMesh = "Meshes/SampleGround.msh";
constexpr const char* kGlowRecord = "Records/Effects/SampleGlow.dbr";
constexpr float kStageHalfWidth = 6.0f;
// The glow's emitters draw their random numbers from here on, so every run shows the same sparks.
constexpr std::uint32_t kGlowSeed = 5501;

} // namespace

SampleActors::SampleActors(GAME::Engine& engine)
    : engine_(engine), region_(GAME::ABBox(GAME::Vec3(), GAME::Vec3(50.0f, 50.0f, 50.0f)))
{
    // In front of the stage and above it, looking down at the walkers.
    camera_.SetCoords(GAME::Coords::LookAt({0.0f, 3.0f, -10.0f}, {0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f}));
    camera_.SetFarPlane(60.0f);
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
    // The ground only receives shadows.
    ground_.SetMesh(kGroundMesh);
    ground_.SetCastsShadows(false);
    ground_.SetObjectToRegionCoords(GAME::Coords());
    ground_.PreLoad(true);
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
        // In the region's level, where the shadow maps look for what casts shadows.
        const GAME::Coords at = GAME::Coords::Translation({-4.0f + 3.0f * row, 0.0f, 2.0f * row});
        region_.AddEntity(actor, GAME::WorldCoords(&region_, at), true);
        actor->PlayAnimation(0, walk_, true, 0.8f + 0.3f * row, 0);
        // Its mesh, and the shader and textures that go with it, load in the background.
        actor->PreLoad(true);
        actors_.push_back(actor);
    }
    // A glow in the middle of the stage; its effect file loads in the background.
    glow_ = GAME::ObjectManager::Get()->CreateObjectFromFile<GAME::EffectEntity>(kGlowRecord);
    const GAME::WorldCoords glowAt(&region_, GAME::Coords::Translation({0.0f, 0.0f, 3.0f}));
    if (glow_ == nullptr || !glow_->AddToWorld(glowAt, false)) {
        engine_.Log(GAME::LOG_WARNING, "SampleHost: the sample glow '%s' cannot be made", kGlowRecord);
        if (glow_ != nullptr)
            GAME::ObjectManager::Get()->DestroyObjectEx(glow_, __FILE__, __LINE__);
        glow_ = nullptr;
        return false;
    }
    glow_->PreLoad(true);
    return true;
}

void SampleActors::Frame(int elapsedMilliseconds)
{
    stageTime_ += elapsedMilliseconds;
    const float seconds = static_cast<float>(elapsedMilliseconds) * 0.001f;
    for (GAME::Actor* actor : actors_) {
        actor->Update(elapsedMilliseconds);
        GAME::Coords coords = actor->GetCoords().GetRegionCoords();
        coords.origin += actor->GetMotion() * seconds;
        if (coords.origin.x > kStageHalfWidth)
            coords.origin.x -= 2.0f * kStageHalfWidth;
        if (GAME::Level* level = region_.GetLevel(true))
            level->MoveEntity(actor, coords);
        else
            actor->SetCoords(GAME::WorldCoords(&region_, coords));
        actor->UpdateBoundingBox();
    }
    if (glow_ != nullptr) {
        glow_->Update(elapsedMilliseconds);
        ClockGlow();
        // Its box follows its particles: the level's space is told where it is now.
        if (GAME::Level* level = region_.GetLevel(true))
            level->MoveEntity(glow_, glow_->GetCoords().GetRegionCoords());
    }
}

void SampleActors::ClockGlow()
{
    const GAME::Effect* effect = glow_->GetEffect();
    if (effect == nullptr || effect == clockedEffect_)
        return;
    for (int i = 0; i < effect->GetNumEmitters(); ++i) {
        GAME::Emitter* emitter = effect->GetEmitter(i);
        emitter->SetTimer(std::make_unique<StageTimer>(stageTime_));
        emitter->SeedRandom(kGlowSeed + static_cast<std::uint32_t>(i));
    }
    // The effect's first update ran on the machine's clock: its cycle starts again on the stage's.
    glow_->Reset();
    clockedEffect_ = effect;
}

void SampleActors::LoadBeforeFirstFrame(const std::function<void()>& waitForLoads)
{
    // The first step queues the effect file, the second makes the effect, which queues its
    // texture and shader; neither moves the stage on.
    for (int step = 0; step < 2; ++step) {
        Frame(0);
        waitForLoads();
    }
}

void SampleActors::Render(GAME::GraphicsCanvas& canvas)
{
    if (actors_.empty())
        return;
    const GAME::Viewport viewport(0, 0, canvas.GetWidth(), canvas.GetHeight());
    GAME::GraphicsNormalRenderer renderer;
    renderer.SetViewer(&region_, camera_, viewport, camera_.GetFrustum(viewport));
    if (const GAME::GraphicsEngine* graphics = engine_.GetGraphicsEngine())
        renderer.SetGenerationId(graphics->GetGenerationId());
    // The 2D scene beneath stays where nothing is drawn; only its depth is cleared.
    renderer.SetClearFlags(GAME::RENDER_CLEAR_DEPTH);
    renderer.SetSkyAmbientColor(GAME::Color(0.35f, 0.38f, 0.45f, 1.0f));
    renderer.SetGroundAmbientColor(GAME::Color(0.25f, 0.22f, 0.2f, 1.0f));
    GAME::GraphicsLight sun;
    sun.SetType(GAME::GraphicsLight::TYPE_DIRECTIONAL);
    sun.SetObjectToWorldCoords(GAME::WorldCoords(
        &region_, GAME::Coords::LookInDirection({}, GAME::Vec3(0.7f, -1.0f, 0.6f).Unit(), {1.0f, 0.0f, 0.0f})));
    sun.SetColor(GAME::Color(0.75f, 0.7f, 0.6f, 1.0f));
    sun.SetCastsShadows(true);
    renderer.AddLight(sun);
    // The walkers come with the region's level; the ground is the stage's own.
    renderer.AddRegionToScene(&region_);
    ground_.UpdateBoundingBox();
    renderer.AddRenderable(&ground_, &region_);
    renderer.Render(canvas, false, false);
}

SampleActors::Skinning SampleActors::GetSkinning() const
{
    static const GAME::Name boneMatrix = GAME::Name::Create("boneMatrix");
    Skinning skinning;
    for (const GAME::Actor* actor : actors_) {
        const GAME::GraphicsMesh* mesh = actor->GetMeshInstance()->GetMesh();
        if (mesh == nullptr || mesh->GetLoadedState() != GAME::Resource::LOADED || mesh->GetNumBones() == 0 ||
            mesh->GetNumMaterials() == 0)
            continue;
        bool palette = true;
        for (unsigned int i = 0; i < mesh->GetNumMaterials(); ++i) {
            const GAME::GraphicsShader2* shader = mesh->GetMaterial(i).shader;
            palette = palette && shader != nullptr && shader->HasParameter(boneMatrix);
        }
        if (!palette)
            continue;
        ++skinning.walkers;
        skinning.vertices += mesh->GetNumVertices();
    }
    return skinning;
}

void SampleActors::Shutdown()
{
    for (GAME::Actor* actor : actors_) {
        region_.RemoveEntity(actor);
        GAME::ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
    }
    ground_.SetMesh(static_cast<const GAME::GraphicsMesh*>(nullptr));
    actors_.clear();
    if (glow_ != nullptr) {
        region_.RemoveEntity(glow_);
        GAME::ObjectManager::Get()->DestroyObjectEx(glow_, __FILE__, __LINE__);
        glow_ = nullptr;
    }
    if (walk_ != nullptr && engine_.GetGraphicsEngine() != nullptr)
        engine_.GetGraphicsEngine()->UnloadAnimation(walk_);
    walk_ = nullptr;
}
