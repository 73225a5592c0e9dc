/*
 * Builds an in-memory database of test records, writes it into a temporary folder mounted as the
 * engine's file system, and loads it. StartEngine comes after construction, because the engine
 * then reads from that file system. The destructor unhooks the file system from the engine while
 * the folder and files members still exist.
 */
#include "support/WorldTestData.h"

#include "support/WorldTestEntity.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "graphics/GraphicsEngineSettings.h"

namespace GAME::TestSupport {

std::string WorldTestData::BuildDatabase()
{
    using namespace WorldRecords;
    // Each record's Class string names the class the engine makes for it. Records without the
    // size, collisionBoxes or solid fields get the entity's Load defaults: size 0.5, no collision
    // boxes, not solid.
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kRock).String("Class", {"WorldTestEntity"});
    builder.AddRecord(kChest).String("Class", {"WorldTestChest"});
    builder.AddRecord(kMonster).String("Class", {"WorldTestMonster"});
    builder.AddRecord(kSpawnedChest).String("Class", {"WorldTestSpawnedChest"});
    builder.AddRecord(kBig).String("Class", {"WorldTestEntity"}).Float("size", {6.0f});
    builder.AddRecord(kPoint).String("Class", {"WorldTestEntity"}).Float("size", {0.0f});
    builder.AddRecord(kCrate).String("Class", {"WorldTestEntity"}).Float("size", {2.0f}).Int("collisionBoxes", {1}).Int("solid", {1});
    builder.AddRecord(kPlayer).String("Class", {"WorldTestPlayer"});
    builder.AddRecord(kStays).String("Class", {"WorldTestStays"});
    builder.AddRecord(kMalePlayer).String("Class", {"WorldTestEntity"});
    builder.AddRecord(kNotAnEntity).String("Class", {"Object"});
    builder.AddRecord(kEntrance).String("Class", {"GridEntrance"});
    builder.AddRecord(kGrassType).String("Class", {"TerrainType"}).String("surfaceType", {"Grass"});
    builder.AddRecord(kDirtType).String("Class", {"TerrainType"}).String("surfaceType", {"Dirt"});
    builder.AddRecord(kStoneType).String("Class", {"TerrainType"}).String("surfaceType", {"Stone"});
    return builder.Build();
}

WorldTestData::WorldTestData(TestEngine& engine) : engine_(engine)
{
    // The records name classes of the support library; naming one here links them into every
    // program that uses the data (a program that only loads levels would not pull them in).
    static_cast<void>(WorldTestEntity::classInfo.GetName());
    // The database is written first, so that LoadDatabase can find database.arz through the folder
    // that the next line mounts.
    folder.Write("database.arz", BuildDatabase());
    files.AddSource(folder.Path().string(), false, false, false);
    engine_.SetFileSystem(&files);
    engine_.LoadDatabase("database.arz");
}

void WorldTestData::StartEngine()
{
    GraphicsEngineSettings settings;
    settings.width = 64;
    settings.height = 64;
    engine_.SetLogPath(folder.File("log.html"));
    engine_.SetSavePath(folder.File("save") + "/");
    engine_.Initialize(nullptr, settings, false, false, &files);
}

WorldTestData::~WorldTestData()
{
    // Member destructors run after this body, so the engine stops pointing at files before files
    // is destroyed.
    engine_.SetFileSystem(nullptr);
}

} // namespace GAME::TestSupport
