#pragma once

#include "data/files/FileSystem.h"

#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <string>

namespace GAME::TestSupport {

// Records of the world tests (all of class WorldTestEntity unless named otherwise).
namespace WorldRecords {
inline constexpr const char* kRock = "records/test/rock.dbr";            // nothing special
inline constexpr const char* kChest = "records/test/chest.dbr";          // keeps its state
inline constexpr const char* kMonster = "records/test/monster.dbr";      // spawned by the server
inline constexpr const char* kSpawnedChest = "records/test/spawnedchest.dbr"; // both
inline constexpr const char* kBig = "records/test/big.dbr";              // a box of half size 6
inline constexpr const char* kPoint = "records/test/point.dbr";          // a box of no size
inline constexpr const char* kCrate = "records/test/crate.dbr";          // half size 2, solid, one collision box
inline constexpr const char* kPlayer = "records/test/player.dbr";        // restored into the live one
inline constexpr const char* kStays = "records/test/stays.dbr";          // not deleted in unloaded levels
inline constexpr const char* kMalePlayer = "Records/Creature/PC/MalePC01.dbr";
inline constexpr const char* kNotAnEntity = "records/test/notanentity.dbr"; // class Object
inline constexpr const char* kEntrance = "records/test/entrance.dbr";       // a grid entrance without mesh
// Terrain types of the terrain layers.
inline constexpr const char* kGrassType = "records/terrain/grass.dbr"; // surface grass
inline constexpr const char* kDirtType = "records/terrain/dirt.dbr";   // surface dirt
inline constexpr const char* kStoneType = "records/terrain/stone.dbr"; // surface stone
} // namespace WorldRecords

// A folder with the world tests' database, mounted in a file system that the given engine uses;
// the engine's database is loaded from it. The engine's file system is cleared again at the end.
class WorldTestData {
public:
    explicit WorldTestData(TestEngine& engine);
    ~WorldTestData();
    WorldTestData(const WorldTestData&) = delete;
    WorldTestData& operator=(const WorldTestData&) = delete;

    // The database bytes, also for engines started with this file system.
    static std::string BuildDatabase();
    // Starts the engine (small headless display, not in editor mode) on the folder, with its log
    // and save path in it.
    void StartEngine();

    TempFolder folder;
    FileSystem files;

private:
    TestEngine& engine_;
};

} // namespace GAME::TestSupport
