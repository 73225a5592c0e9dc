#pragma once

#include "core/objects/ObjectManager.h"
#include "terrain/Terrain.h"

#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <climits>

namespace GAME::TestSupport {

// A test with an editable terrain of no region and the world tests' database at hand, whose
// terrain-type records (WorldRecords::kGrassType...) make its layers. The terrain is unloaded and
// every object it left destroyed at the end.
class TerrainFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        terrain.Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
    }

    TestEngine engine;
    WorldTestData data{engine};
    Terrain terrain{nullptr};
};

} // namespace GAME::TestSupport
