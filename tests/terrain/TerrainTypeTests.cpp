/*
 * Tests how TerrainType reads its record, turns surface names into surfaces and picks grass
 * variations. It also tests how the pixel shader version decides which textures it loads. TypeFrom
 * parses "key,value," text into a LoadTable and passes it to Load, which only stores values and
 * names. Textures come from a separate LoadTextures call, and ReloadBumpmaps can later add or drop
 * bump maps when the graphics generation changes. The texture test needs a RunningEngine so the
 * graphics engine's shader version can be switched.
 */
#include "terrain/TerrainType.h"

#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "graphics/GraphicsEngine.h"

#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME {
namespace {

// A terrain type loaded from a record written as "key,value," items.
std::unique_ptr<TerrainType> TypeFrom(const std::string& record)
{
    LoadTable table;
    // The parser reads record.size() characters from record's buffer, which lives until TypeFrom
    // returns.
    BasicTextParser<char> parser(record.data(), unsigned(record.size()));
    table.Deserialize(parser);
    auto type = std::make_unique<TerrainType>();
    type->Load(table);
    return type;
}

TEST(TerrainType, RecordKeys)
{
    // An empty record leaves every field at its default.
    const auto defaults = TypeFrom("");
    EXPECT_EQ(defaults->GetBladeWidth(), 1.0f);
    EXPECT_EQ(defaults->GetBladeHeight(), 1.5f);
    EXPECT_EQ(defaults->GetNumBladeVariations(), 1u);
    EXPECT_EQ(defaults->GetBladeSpacing(), 0u);
    EXPECT_EQ(defaults->GetSurface(), PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(defaults->GetMinimumBladeOpacity(), 0);
    EXPECT_EQ(defaults->GetActorName(), "");
    EXPECT_EQ(defaults->GetMiniMapColor().a, 1.0f);
    EXPECT_TRUE(defaults->GetVariationProbabilities().empty());

    const auto full = TypeFrom("ActorName,Records/Rock.dbr,MinimumBladeOpacity,50,VariationProbability,1;3,"
                               "VariationClumpiness,0.5;0.25,NoiseScale,2,BladeWidth,0.5,BladeHeight,2,"
                               "BladeSpacing,3,BladeVariations,2,minimapRed,255,minimapGreen,51,minimapBlue,0,"
                               "BladeTextureFileName,blade.tex,TextureFileName1,ground.tex,BumpMapFileName1,bump.tex,"
                               "surfaceType,Stone,");
    EXPECT_EQ(full->GetActorName(), "Records/Rock.dbr");
    // The value is a percentage scaled to a byte: 50 * 255 / 100 = 127.5, which comes out as 127.
    EXPECT_EQ(full->GetMinimumBladeOpacity(), 127);
    // List values are separated by semicolons.
    EXPECT_EQ(full->GetVariationProbabilities(), (std::vector<int>{1, 3}));
    EXPECT_EQ(full->GetVariationClumpiness(), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(full->GetNoiseScale(), (std::vector<float>{2.0f}));
    EXPECT_EQ(full->GetBladeWidth(), 0.5f);
    EXPECT_EQ(full->GetBladeHeight(), 2.0f);
    EXPECT_EQ(full->GetBladeSpacing(), 3u);
    EXPECT_EQ(full->GetNumBladeVariations(), 2u);
    // Minimap channels are given as 0..255 and scaled to 0..1, so 51 becomes 0.2; alpha, which the
    // record does not give, stays 1.
    EXPECT_EQ(full->GetMiniMapColor().r, 1.0f);
    EXPECT_FLOAT_EQ(full->GetMiniMapColor().g, 0.2f);
    EXPECT_EQ(full->GetMiniMapColor().b, 0.0f);
    EXPECT_EQ(full->GetBladeTextureFileName(), "blade.tex");
    // TextureFileName1 and BumpMapFileName1 fill the type's single texture and bump map names.
    EXPECT_EQ(full->GetTextureFileName(), "ground.tex");
    EXPECT_EQ(full->GetBumpMapFileName(), "bump.tex");
    EXPECT_EQ(full->GetSurface(), PHYSICS_SURFACE_STONE);
    EXPECT_EQ(full->GetNumTextures(), 0u) << "loading the record loads no texture";
}

TEST(TerrainType, SurfaceNamesMatchExactly)
{
    const struct {
        const char* value;
        PhysicsSurface surface;
    } cases[] = {
        {"Unwalkable", PHYSICS_SURFACE_UNWALKABLE}, {"Grass", PHYSICS_SURFACE_GRASS}, {"Dirt", PHYSICS_SURFACE_DIRT},
        {"Sand", PHYSICS_SURFACE_SAND},   {"Snow", PHYSICS_SURFACE_SNOW},       {"Stone", PHYSICS_SURFACE_STONE},
        {"Wood", PHYSICS_SURFACE_WOOD},   {"Water", PHYSICS_SURFACE_WATER},     {"grass", PHYSICS_SURFACE_OTHER},
        {"WATER", PHYSICS_SURFACE_OTHER}, {"Grass ", PHYSICS_SURFACE_OTHER},    {"Mud", PHYSICS_SURFACE_OTHER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeFrom(std::string("surfaceType,") + c.value + ",")->GetSurface(), c.surface) << c.value;
        // The record and SurfaceFromName match names the same way: case and trailing spaces count,
        // and any other name gives PHYSICS_SURFACE_OTHER.
        EXPECT_EQ(TerrainType::SurfaceFromName(c.value), c.surface) << c.value;
    }
}

TEST(TerrainType, MinimumBladeOpacityIsHeldToAByte)
{
    const struct {
        const char* percent;
        int byte;
    } cases[] = {{"0", 0}, {"50", 127}, {"100", 255}, {"101", 255}, {"400", 255}, {"-20", 0}, {"2147483647", 255}};
    for (const auto& c : cases)
        EXPECT_EQ(TypeFrom(std::string("MinimumBladeOpacity,") + c.percent + ",")->GetMinimumBladeOpacity(), c.byte)
            << c.percent;
}

TEST(TerrainType, RandomTexture)
{
    const struct {
        const char* record;
        int seed;
        unsigned int variation;
    } cases[] = {
        // Weighted: 1 in 4 for variation 0, 3 in 4 for variation 1.
        {"BladeVariations,2,VariationProbability,1;3,", 0, 0},
        {"BladeVariations,2,VariationProbability,1;3,", 1, 1},
        {"BladeVariations,2,VariationProbability,1;3,", 2, 1},
        {"BladeVariations,2,VariationProbability,1;3,", 3, 1},
        {"BladeVariations,2,VariationProbability,1;3,", 4, 0},
        {"BladeVariations,2,VariationProbability,1;3,", -1, 0},
        // A list that does not match the variations is ignored.
        {"BladeVariations,2,VariationProbability,1;1;1,", 5, 1},
        {"BladeVariations,3,", 7, 1},
        // Probabilities that add up to nothing, and no variations at all.
        {"BladeVariations,2,VariationProbability,0;0,", 3, 0},
        {"BladeVariations,0,", 5, 0},
        {"BladeVariations,0,VariationProbability,,", 5, 0},
    };
    // The weighted rows fit the seed taken modulo the total weight 4, compared against the running
    // sums 1 and 4, so seed 4 wraps to variation 0. The rows without a usable list fit a uniform
    // pick, seed modulo the variation count: 5 mod 2 and 7 mod 3 are both 1.
    for (const auto& c : cases)
        EXPECT_EQ(TypeFrom(c.record)->GetRandomTexture(c.seed), c.variation) << c.record << " seed " << c.seed;
}

TEST(TerrainType, BumpMapsOnlyFromPixelShaderTwo)
{
    TestSupport::RunningEngine running;
    GraphicsEngine& graphics = running.Graphics();
    const std::string record = "TextureFileName1,ground.tex,BumpMapFileName1,bump.tex,BladeTextureFileName,blade.tex,";

    // Below pixel shader 2.0, LoadTextures loads the ground and blade textures but skips the bump
    // map.
    graphics.SetGeneration(RENDER_GENERATION_R200);
    ASSERT_LT(graphics.GetPixelShaderVersion(), GraphicsEngine::PIXEL_SHADER_2_0);
    auto older = TypeFrom(record);
    older->LoadTextures();
    EXPECT_EQ(older->GetNumTextures(), 1u);
    EXPECT_EQ(older->GetNumBumpMaps(), 0u);
    EXPECT_NE(older->GetBladeTexture(), nullptr);

    graphics.SetGeneration(RENDER_GENERATION_GEFORCE5);
    ASSERT_EQ(graphics.GetPixelShaderVersion(), GraphicsEngine::PIXEL_SHADER_2_0);
    // Switching to a 2.0 generation and calling ReloadBumpmaps loads the bump map the older type
    // skipped.
    older->ReloadBumpmaps();
    EXPECT_EQ(older->GetNumBumpMaps(), 1u) << "the new hardware can use it";
    auto newer = TypeFrom(record);
    newer->LoadTextures();
    EXPECT_EQ(newer->GetNumBumpMaps(), 1u);

    graphics.SetGeneration(RENDER_GENERATION_R200);
    // Going back to the older generation drops the bump map again.
    newer->ReloadBumpmaps();
    EXPECT_EQ(newer->GetNumBumpMaps(), 0u);

    // With no names in the record, nothing is loaded and the blade texture stays null.
    auto bare = TypeFrom("");
    bare->LoadTextures();
    EXPECT_EQ(bare->GetNumTextures(), 0u);
    EXPECT_EQ(bare->GetBladeTexture(), nullptr);
}

} // namespace
} // namespace GAME
