// The grid system record: its keys and defaults, and the choice of wall piece and turn for a
// cell's lattice pattern.
#include "terrain/grid/GridSystem.h"

#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "graphics/mesh/GraphicsMesh.h"

#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME {
namespace {

// The fixture keeps a running engine for the whole of each test, so the systems that SystemFrom
// builds load their meshes while it exists.
class GridSystemRecord : public ::testing::Test {
protected:
    // A system loaded from a record written as "key,value," items.
    static std::unique_ptr<GridSystem> SystemFrom(const std::string& record)
    {
        LoadTable table;
        // The parser reads the record's characters in place, with the length cast to unsigned.
        BasicTextParser<char> parser(record.data(), unsigned(record.size()));
        table.Deserialize(parser);
        // A fresh system is made only after the table holds every item, and Load then reads from
        // that table.
        auto system = std::make_unique<GridSystem>();
        system->Load(table);
        return system;
    }
    // Every piece named after its entry: "A_base.msh", "A_mid.msh" and so on (D's mid under its
    // record key "wallPieceMidDD").
    static std::string AllPieces()
    {
        std::string record;
        // Fifteen letters give thirty items. For 'D' the loop appends
        // "wallPieceBaseD,D_base.msh,wallPieceMidDD,D_mid.msh,".
        for (char letter = 'A'; letter <= 'O'; ++letter) {
            const std::string l(1, letter);
            record += "wallPieceBase" + l + "," + l + "_base.msh,";
            record += "wallPieceMid" + (letter == 'D' ? std::string("DD") : l) + "," + l + "_mid.msh,";
        }
        return record;
    }
    // A missing mesh becomes "none", so the pattern table can compare absent pieces as strings.
    static std::string NameOf(const GraphicsMesh* mesh) { return mesh != nullptr ? mesh->GetFileName() : "none"; }

    TestSupport::RunningEngine running;
};

TEST_F(GridSystemRecord, ARecordWithoutKeysGivesTheDefaults)
{
    const auto system = SystemFrom("");
    EXPECT_EQ(system->GetCellSpacing(), Vec3(8, 8, 8));
    EXPECT_EQ(system->GetMinWallOpacity(), 0.0f);
    EXPECT_EQ(system->GetNumFeatures(), 0u);
    EXPECT_EQ(system->GetFeatureMesh(0), nullptr);
    // Rotation starts at 7, so the check below proves the call writes 0 even when it finds no
    // mesh.
    int rotation = 7;
    EXPECT_EQ(system->GetMeshForCell("0000", "0000", true, rotation), nullptr) << "entry I has no mesh";
    EXPECT_EQ(rotation, 0);

    // This system is never loaded, so it shows the constructor's own defaults.
    const GridSystem fresh;
    EXPECT_EQ(fresh.GetCellSpacing(), GridSystem::defaultCellSpacing);
    // Rotation is reused from above and is already 0, so only the null mesh is checked here.
    EXPECT_EQ(fresh.GetMeshForCell("0000", "0000", false, rotation), nullptr) << "no entries before loading";
}

TEST_F(GridSystemRecord, KeysSetSpacingOpacityAndFeaturesSkippingUnloadableOnes)
{
    // The feature value is a semicolon list whose middle name is empty.
    const auto system = SystemFrom("cellSpacingX,4,cellSpacingY,3,cellSpacingZ,2.5,minWallOpacity,0.25,"
                                   "feature,a.msh;;c.msh,");
    EXPECT_EQ(system->GetCellSpacing(), Vec3(4, 3, 2.5f));
    EXPECT_EQ(system->GetMinWallOpacity(), 0.25f);
    ASSERT_EQ(system->GetNumFeatures(), 2u) << "the empty name is skipped";
    EXPECT_EQ(system->GetFeatureName(0), "a.msh");
    EXPECT_EQ(system->GetFeatureName(1), "c.msh") << "the features after it move down one number";
    EXPECT_EQ(NameOf(system->GetFeatureMesh(1)), "c.msh");
    // Index 2 is past the two features that remain, so no mesh comes back.
    EXPECT_EQ(system->GetFeatureMesh(2), nullptr);
}

TEST_F(GridSystemRecord, PatternsPickThePieceAndTurn)
{
    const auto system = SystemFrom(AllPieces());
    // Each row gives the corner pattern, the edge pattern, whether the base piece is wanted, the
    // expected mesh file ("none" for null) and the expected rotation.
    const struct {
        const char* corners;
        const char* edges;
        bool base;
        const char* mesh;
        int rotation;
    } cases[] = {
        {"1111", "1111", true, "N_base.msh", 0},
        {"1111", "1111", false, "N_mid.msh", 0},
        {"0000", "0000", false, "I_mid.msh", 0},
        {"0000", "xxxx", true, "I_base.msh", 0},
        {"1000", "0000", false, "F_mid.msh", 0},
        {"0100", "0000", false, "F_mid.msh", 3}, // found at turn 1
        {"0010", "0000", false, "F_mid.msh", 2},
        {"0001", "0000", false, "F_mid.msh", 1},
        {"1100", "1000", false, "A_mid.msh", 3}, // 1001 0001 at turn 1
        {"1111", "xxxx", false, "O_mid.msh", 0}, // only "1" counts as set
        {"2222", "0000", false, "I_mid.msh", 0},
        {"1111", "0111", false, "D_mid.msh", 0},
        {"1010", "1111", false, "none", 0}, // no piece fits at any turn
    };
    for (const auto& c : cases) {
        // Rotation is seeded with 9 on every pass, so each row proves that the call sets it,
        // including rows that expect 0.
        int rotation = 9;
        EXPECT_EQ(NameOf(system->GetMeshForCell(c.corners, c.edges, c.base, rotation)), c.mesh)
            << c.corners << "/" << c.edges;
        EXPECT_EQ(rotation, c.rotation) << c.corners << "/" << c.edges;
    }
}

TEST_F(GridSystemRecord, OnlyTheDoubleDKeyGivesPieceDItsMidMesh)
{
    // The record uses the single-D mid key, so only D's base mesh is set.
    const auto system = SystemFrom("wallPieceBaseD,D_base.msh,wallPieceMidD,D_mid.msh,");
    int rotation = 0;
    // The mid piece for this pattern is asked for, and it was never set.
    EXPECT_EQ(system->GetMeshForCell("1111", "0111", false, rotation), nullptr);
    EXPECT_EQ(NameOf(system->GetMeshForCell("1111", "0111", true, rotation)), "D_base.msh");
}

} // namespace
} // namespace GAME
