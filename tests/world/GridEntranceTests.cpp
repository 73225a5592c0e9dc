// Grid entrances: the portal of a one-outline mesh, made in the entrance's region with the ids it
// was saved with, moved with it and removed with it; other meshes make none.
#include "entities/GridEntrance.h"

#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/ByteString.h"
#include "support/GridFixture.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace GAME {
namespace {

using TestSupport::ByteString;

// The first record's mesh has a single outline and the second's has two; only the first makes a
// portal.
constexpr const char* kDoor = "records/test/door.dbr";
constexpr const char* kTwoDoors = "records/test/twodoors.dbr";

// Builds the game data: the grid fixture's files, with the first entry replaced by a database
// holding both entrance records.
std::vector<std::pair<std::string, std::string>> Data()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kDoor).String("Class", {"GridEntrance"}).String("mesh", {TestSupport::GridMeshPath("door")});
    builder.AddRecord(kTwoDoors).String("Class", {"GridEntrance"}).String("mesh", {TestSupport::GridMeshPath("twodoors")});
    auto data = TestSupport::GridData({});
    data[0] = {"database.arz", builder.Build()};
    return data;
}

// Returns the bytes the entrance saves, in the same form as Ids so the two can be compared
// directly.
std::string Written(const GridEntrance& entrance)
{
    BinaryWriter writer;
    entrance.Write(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Builds the saved layout of an entrance: its portal id, the connected portal id and a region id,
// in that order.
std::string Ids(const UniqueId& id, const UniqueId& connected, const RegionId& region)
{
    BinaryWriter writer;
    writer.WriteUniqueId(id);
    writer.WriteUniqueId(connected);
    region.Write(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

class GridEntrances : public ::testing::Test {
protected:
    // The level is unloaded first so that it lets go of its entities before the pending objects
    // are destroyed.
    ~GridEntrances() override
    {
        level.Unload(false);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    // When saved bytes are given, they are read before the entrance is added to a level, because
    // adding it is what makes the portal that takes them.
    GridEntrance* Make(const char* record, const std::string& data = "")
    {
        auto* entrance = ObjectManager::Get()->CreateObjectFromFile<GridEntrance>(record);
        EXPECT_NE(entrance, nullptr);
        if (entrance != nullptr && !data.empty()) {
            BinaryReader reader(data.data(), data.size());
            entrance->Read(reader);
        }
        return entrance;
    }

    // Members are built in declaration order: the engine first, then the region, and the level
    // reference is taken from the region after it exists.
    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};
    Level& level = *region.GetLevelPtr();
};

TEST_F(GridEntrances, TwoOutlinesMakeNoPortalAndWriteNullIds)
{
    GridEntrance* entrance = Make(kTwoDoors, Ids(UniqueId::Generate(), UniqueId::Generate(), RegionId()));
    ASSERT_TRUE(level.AddEntity(entrance, Coords::Translation(Vec3(5, 0, 5))));
    EXPECT_EQ(entrance->GetPortal(), nullptr);
    EXPECT_EQ(region.GetNumPortals(), 0);
    // The written ids come from the portal, so an entrance without one drops the ids it read and
    // writes nulls.
    EXPECT_EQ(Written(*entrance), Ids(UniqueId(), UniqueId(), RegionId())) << "the stored ids are not written";
}

TEST_F(GridEntrances, ThePortalTakesTheStoredIdsFollowsTheEntranceAndGoesWithIt)
{
    const UniqueId id = UniqueId::Generate();
    const UniqueId far = UniqueId::Generate();
    GridEntrance* entrance = Make(kDoor, Ids(id, far, RegionId()));
    ASSERT_TRUE(level.AddEntity(entrance, Coords::Translation(Vec3(5, 0, 5))));
    ASSERT_NE(entrance->GetPortal(), nullptr);
    EXPECT_EQ(region.GetNumPortals(), 1);
    EXPECT_EQ(entrance->GetPortal()->GetId(), id);
    EXPECT_EQ(entrance->GetPortal()->GetConnectedPortalId(), far);
    EXPECT_EQ(entrance->GetPortal()->GetCoords().origin, Vec3(5, 0, 5));
    EXPECT_EQ(Written(*entrance), Ids(id, far, RegionId()));

    // Moving the entity moves its portal to the same coordinates.
    level.MoveEntity(entrance, Coords::Translation(Vec3(9, 1, 2)));
    EXPECT_EQ(entrance->GetPortal()->GetCoords().origin, Vec3(9, 1, 2));

    level.RemoveEntity(entrance);
    EXPECT_EQ(entrance->GetPortal(), nullptr);
    EXPECT_EQ(region.GetNumPortals(), 0);
    // Once the entrance has been removed from the level, the test destroys it directly.
    ObjectManager::Get()->DestroyObjectEx(entrance, __FILE__, __LINE__);
}

TEST_F(GridEntrances, ANullStoredIdKeepsThePortalsOwn)
{
    // With null ids in the save, the portal keeps the fresh id it made for itself.
    GridEntrance* entrance = Make(kDoor, Ids(UniqueId(), UniqueId(), RegionId()));
    ASSERT_TRUE(level.AddEntity(entrance, Coords()));
    ASSERT_NE(entrance->GetPortal(), nullptr);
    const UniqueId fresh = entrance->GetPortal()->GetId();
    EXPECT_FALSE(fresh.IsNull());
    EXPECT_EQ(Written(*entrance), Ids(fresh, UniqueId(), RegionId())) << "the next save writes the fresh id";
}

} // namespace
} // namespace GAME
