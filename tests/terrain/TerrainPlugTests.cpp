// Terrain plugs: their record, outline, contacts and the passes they draw; and the one style
// table that plugs, tiles and the terrain render interfaces share.
#include "terrain/TerrainPlug.h"

#include "core/math/MathUtil.h"
#include "core/objects/Name.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/TerrainRenderInterface.h"
#include "terrain/TerrainTile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

constexpr RenderGenerationId kGeneration = RENDER_GENERATION_UNKNOWN;

TerrainPlug::Vertex V(float x, float z, float h, float n = 1.0f)
{
    TerrainPlug::Vertex v;
    v.x = x;
    v.z = z;
    v.height = h;
    v.ny = n;
    return v;
}

std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    return std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
}

TEST(TerrainPlug, RecordsReadBackByteForByte)
{
    TerrainPlug plug;
    plug.SetTriangles({{{V(1, 2, 3, 0.5f), V(4, 5, 6), V(7, 8, -9)}}, {{V(0.25f, 1e-7f, 3), V(1, 1, 1), V(2, 2, 2)}}});
    plug.SetLayers({0, 3, 7});
    BinaryWriter writer;
    plug.Write(writer);
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(bytes.size(), 4u + 2 * 72 + 4 + 3 * 4);
    // The file's order: x, z, height, then the normal.
    float second;
    std::memcpy(&second, bytes.data() + 8, 4);
    EXPECT_EQ(second, 2.0f);

    // Followed by a word of the next record, which stays unread.
    std::vector<std::uint8_t> followed = bytes;
    followed.insert(followed.end(), {9, 9, 9, 9});
    BinaryReader reader(followed.data(), followed.size());
    TerrainPlug read;
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(reader.GetRemaining(), 4u);
    EXPECT_EQ(read.GetNumTriangles(), 2u);
    EXPECT_EQ(read.GetNumVertices(), 6u);
    BinaryWriter again;
    read.Write(again);
    EXPECT_EQ(Bytes(again), bytes);

    // Cut anywhere, the record is refused whole.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        BinaryReader cut(bytes.data(), size);
        TerrainPlug partial;
        EXPECT_FALSE(partial.Read(cut)) << size;
        EXPECT_EQ(partial.GetNumTriangles(), 0u) << size;
    }
}

TEST(TerrainPlug, TheOutlineIsTheEdgesOneTriangleHasAsItOrientsThem)
{
    TerrainPlug plug;
    const TerrainPlug::Vertex a = V(0, 0, 0), b = V(0, 1, 0), c = V(1, 1, 0), d = V(1, 0, 0);
    // Two triangles sharing the diagonal a-c: the four sides remain.
    plug.SetTriangles({{{a, b, c}}, {{c, d, a}}});
    plug.BuildOutline();
    const std::vector<TerrainPlug::Edge>& outline = plug.GetOutline();
    ASSERT_EQ(outline.size(), 4u);
    const TerrainPlug::Vertex expected[4][2] = {{a, b}, {b, c}, {c, d}, {d, a}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(outline[std::size_t(i)].start, expected[i][0]) << i;
        EXPECT_EQ(outline[std::size_t(i)].end, expected[i][1]) << i;
    }
    // With another normal at c the second triangle's corner is another vertex: nothing is shared.
    plug.SetTriangles({{{a, b, c}}, {{V(1, 1, 0, 0.5f), d, a}}});
    plug.BuildOutline();
    EXPECT_EQ(plug.GetOutline().size(), 6u);
}

TEST(TerrainPlug, RaysMeetTheNearestTriangleAndBoxesStopWhenTheContactsAreFull)
{
    TerrainPlug plug;
    plug.SetTriangles({{{V(0, 0, 1), V(0, 4, 1), V(4, 4, 1)}}, {{V(4, 4, 1), V(4, 0, 1), V(0, 0, 1)}},
                       {{V(0, 0, 3), V(0, 4, 3), V(4, 4, 3)}}});
    plug.UpdateBoundingBox();
    EXPECT_EQ(plug.GetBoundingBox().center, Vec3(2, 2, 2));
    EXPECT_EQ(plug.GetBoundingBox().extents, Vec3(2, 1, 2));

    Intersection hit;
    hit.surface = PHYSICS_SURFACE_WATER;
    plug.GetIntersection(Ray(Vec3(1, 10, 3), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_FLOAT_EQ(hit.distance, 7.0f);
    EXPECT_EQ(hit.point, Vec3(1, 3, 3));
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_WATER); // the plug leaves the surface alone
    plug.GetIntersection(Ray(Vec3(9, 10, 9), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(hit.distance, Infinity);

    // A box through all three triangles gives contacts for each; with room for 2 it stops there.
    const OBBox box(Vec3(3, 2, 3), Coords::Translation(Vec3(2, 2, 2)));
    CollisionContact contacts[64];
    contacts[0].entity = reinterpret_cast<Entity*>(&plug);
    const int all = plug.FindCollisions(nullptr, box, contacts, 64, PHYSICS_SURFACE_OTHER);
    EXPECT_GT(all, 6);
    for (int i = 0; i < all; ++i)
        EXPECT_EQ(contacts[i].entity, nullptr);
    CollisionContact two[3];
    two[2].depth = -42.0f;
    EXPECT_EQ(plug.FindCollisions(nullptr, box, two, 2, PHYSICS_SURFACE_OTHER), 2);
    EXPECT_EQ(two[2].depth, -42.0f);
    EXPECT_EQ(plug.FindCollisions(nullptr, box, two, 0, PHYSICS_SURFACE_OTHER), 0);

    // Collision boxes away from the plug get nothing.
    std::vector<CollisionBox> boxes = {CollisionBox(box, 100.0f),
                                       CollisionBox(OBBox(Vec3(1, 1, 1), Coords::Translation(Vec3(20, 0, 0))), 100.0f)};
    plug.FindCollisions(nullptr, boxes, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(boxes[0].numContacts, CollisionBox::MAX_CONTACTS);
    EXPECT_EQ(boxes[1].numContacts, 0u);
}

TEST(TerrainPlug, PassesRunOverTheLayersFromTheTopDownExceptInReflections)
{
    const std::vector<unsigned int> layers = {1, 4, 6};
    const Name reflection = Name::Create("reflectionStyle");
    const Name lit = Name::Create("dLightDiffuseStyle");
    TerrainPlug plug;
    plug.SetLayers(layers);
    EXPECT_EQ(plug.GetNumRenderPasses(lit, kGeneration), 4);
    EXPECT_EQ(plug.GetNumRenderPasses(reflection, kGeneration), 3);
    EXPECT_EQ(plug.GetRenderPassSortOrder(0, lit, kGeneration), -1);
    EXPECT_EQ(plug.GetRenderPassSortOrder(2, lit, kGeneration), 3);

    const struct {
        int pass;
        bool reflection;
        int layer; // -1: no layer
    } cases[] = {{0, false, -1}, {1, false, 6}, {2, false, 4}, {3, false, 1}, {4, false, -1},
                 {0, true, 1},   {1, true, 4},  {2, true, 6},  {3, true, -1}, {-1, true, -1}};
    for (const auto& c : cases) {
        unsigned int layer = 99;
        const bool has = TerrainLayerRenderable::GetPassLayer(c.pass, c.reflection, layers, layer);
        EXPECT_EQ(has ? int(layer) : -1, c.layer) << "pass " << c.pass << (c.reflection ? " reflection" : "");
    }
}

// One table for everything the terrain draws: the solid pass (the interfaces' pass 0, the plugs'
// and tiles' first pass) and the layer passes; the kinds differ only in the fog of the first pass.
TEST(TerrainStyles, OneTableServesInterfacesPlugsAndTiles)
{
    const auto n = [](const char* name) { return Name::Create(name); };
    const struct {
        const char* style;
        const char* standard; // solid pass, standard quality
        const char* low;      // solid pass, low quality
        const char* layer;    // layer passes
    } table[] = {
        {"dLightDiffuseAmbientStyle", "depthStyle", "dShadowFilterStyle", "dLightDiffuseAmbientStyle"},
        {"pLightDiffuseAmbientStyle", "depthStyle", "pShadowFilterStyle", "pLightDiffuseAmbientStyle"},
        {"ambientLightStyle", "depthStyle", "depthStyle", "ambientLightStyle"},
        {"dLightDiffuseStyle", "dShadowFilterStyle", "depthStyle", "dLightDiffuseStyle"},
        {"pLightDiffuseStyle", "pShadowFilterStyle", "depthStyle", "pLightDiffuseStyle"},
        {"fogStyle", "fogStyle", "fogStyle", "None"},
        {"reflectionStyle", "None", "None", "reflectionStyle"},
        {"glowStyle", "None", "None", "glowStyle"},
    };
    TerrainPlug plug;
    TerrainTile tile(nullptr, Coords(), nullptr);
    TerrainRenderInterface face(nullptr);
    for (const auto& row : table) {
        const Name style = n(row.style);
        EXPECT_EQ(TerrainRenderInterfaceBase::GetSolidPassStyle(style, false), n(row.standard)) << row.style;
        EXPECT_EQ(TerrainRenderInterfaceBase::GetSolidPassStyle(style, true), n(row.low)) << row.style;
        EXPECT_EQ(TerrainRenderInterfaceBase::GetLayerPassStyle(style), n(row.layer)) << row.style;
        // Without a terrain the plug and the tile draw in standard quality.
        EXPECT_EQ(plug.GetShaderStyle(0, style, kGeneration), n(row.standard)) << row.style;
        EXPECT_EQ(plug.GetShaderStyle(2, style, kGeneration), n(row.layer)) << row.style;
        const bool fog = std::string(row.style) == "fogStyle";
        EXPECT_EQ(tile.GetShaderStyle(0, style, kGeneration), fog ? n("None") : n(row.standard)) << row.style;
        EXPECT_EQ(tile.GetShaderStyle(1, style, kGeneration), n(row.layer)) << row.style;
        EXPECT_EQ(face.GetShaderStyle(0, style, kGeneration), n(row.standard)) << row.style;
        EXPECT_EQ(face.GetShaderStyle(1, style, kGeneration), n(row.layer)) << row.style;
        EXPECT_EQ(face.GetShaderStyle(2, style, kGeneration), style) << row.style;
    }
}

} // namespace
} // namespace GAME
