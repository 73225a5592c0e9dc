#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "graphics/GraphicsEngineSettings.h"
#include "world/regions/Region.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// One frame (Update, Render, PresentSurface) of an engine with its stand-in subsystems, with
// state.range(0) entities registered for forced updates.
void BM_EngineFrame(benchmark::State& state)
{
    GAME::Engine engine;
    GAME::gEngine = &engine;
    GAME::GraphicsEngineSettings settings;
    settings.width = 64;
    settings.height = 64;
    engine.Initialize(nullptr, settings, false, false, nullptr);

    // A region of its own has a finished level.
    GAME::Region region(GAME::ABBox(GAME::Vec3(), GAME::Vec3(10, 10, 10)));
    std::vector<GAME::Entity*> entities;
    for (int i = 0; i < state.range(0); ++i) {
        auto* entity = new GAME::Entity;
        entity->SetObjectId(GAME::ObjectManager::Get()->CreateObjectID());
        entity->SetCoords(GAME::WorldCoords(&region));
        GAME::ObjectManager::Get()->RegisterObject(entity);
        engine.RegisterForForcedUpdates(entity->GetObjectId());
        entities.push_back(entity);
    }

    for (auto _ : state) {
        engine.Update(nullptr, true);
        engine.Render();
        engine.PresentSurface();
    }

    for (GAME::Entity* entity : entities) {
        entity->SetCoords(GAME::WorldCoords());
        GAME::ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    }
    engine.Shutdown();
    GAME::gEngine = nullptr;
}
BENCHMARK(BM_EngineFrame)->Arg(0)->Arg(1000);

} // namespace
