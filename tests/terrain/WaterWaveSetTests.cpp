// Shore wave sets: how a segment is laid out, the seeded animation, what each wave pass draws,
// the shared waves index buffer and the wave set record.
#include "terrain/water/WaterWaveSet.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include "WaterFixture.h"

#include "support/ControlPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace GAME {
namespace {

// A control point at (x, z) with the given tangent and width.
ControlPoint Point(float x, float z, float tangentX, float tangentZ, float width)
{
    return TestSupport::MakeControlPoint(x, z, tangentX, tangentZ, width);
}

class WaterWaveSetTest : public TestSupport::WaterFixture {
protected:
    // A straight shore along X of that length, from (2, 20).
    std::unique_ptr<WaterWaveSet> MakeShore(float length, float width = 2.0f, float spacing = 1.0f)
    {
        // The spacing is set before Initialize so the segments are built with it.
        auto set = std::make_unique<WaterWaveSet>(0, *water.GetSpace(), *water.GetDevice(), &water);
        set->GetWaveParams().spacing = spacing;
        // A tangent of a third of the length on both ends keeps the curve straight, so the
        // segment's length equals the distance between the points.
        set->Initialize(1.0f, Point(2, 20, length / 3, 0, width));
        // The second control point creates the set's first segment.
        set->AddControlPoint(Point(2 + length, 20, length / 3, 0, width));
        return set;
    }
    // Flattens the crest phases and both wave phases into one vector, so two states compare with a
    // single EXPECT_EQ.
    static std::vector<float> Phases(const WaterWaveSegment& segment)
    {
        std::vector<float> phases;
        for (unsigned k = 0; k < segment.GetNumCrests(); ++k)
            phases.push_back(segment.GetCrestPhase(k));
        phases.push_back(segment.GetWavePhase(0));
        phases.push_back(segment.GetWavePhase(1));
        return phases;
    }
};

TEST_F(WaterWaveSetTest, BandStepsAndCrestsFollowTheLength)
{
    const struct {
        float length, spacing;
        unsigned bandSteps, crests;
    } cases[] = {
        {4.0f, 1.0f, 8, 8},     // band steps at least 8
        {80.0f, 1.0f, 50, 100}, // at most 50 and 100
        {30.0f, 1.0f, 30, 60},  // a crest every half unit
        {30.0f, 10.0f, 30, 6},
        {0.2f, 4.0f, 8, 1}, // at least one crest
    };
    // Band steps are one per unit of length, kept within 8..50; crests are length / (spacing *
    // 0.5), kept within 1..100; for example 30 / (10 * 0.5) = 6 and 0.2 / (4 * 0.5) = 0.1, raised
    // to 1.
    for (const auto& c : cases) {
        auto set = MakeShore(c.length, 2.0f, c.spacing);
        const WaterWaveSegment& segment = *set->GetSegment(0);
        EXPECT_EQ(segment.GetNumBandSteps(), c.bandSteps) << c.length;
        EXPECT_EQ(segment.GetNumCrests(), c.crests) << c.length << " at " << c.spacing;
        ASSERT_TRUE(segment.HasBands());
        // Four vertices per crest quad, then for each of the two waves a band of four vertices per
        // row and an edge of two per row, over bandSteps + 1 rows; 30 steps and 60 crests give 240
        // + 2 * (124 + 62) = 612.
        const unsigned vertices = c.crests * 4 + 2 * (c.bandSteps * 4 + 4 + c.bandSteps * 2 + 2);
        EXPECT_EQ(segment.GetNumVertices(), vertices);
        ASSERT_NE(segment.GetVertexBuffer(), nullptr);
        // 32 bytes per vertex, so 612 vertices take 19584 bytes.
        EXPECT_EQ(segment.GetVertexBuffer()->GetSize(), vertices * 32);
        EXPECT_TRUE(segment.IsInSpace());
    }
}

TEST_F(WaterWaveSetTest, SeededPhasesStayInTheirCyclesOverTenThousandUpdates)
{
    water.GetRandom().Seed(20240611);
    auto set = MakeShore(30.0f);
    // A third point adds a second segment with a different direction and width.
    set->AddControlPoint(Point(52, 30, 5, 5, 3));
    ASSERT_EQ(set->GetNumSegments(), 2u);
    for (unsigned s = 0; s < 2; ++s) {
        const WaterWaveSegment& segment = *set->GetSegment(s);
        EXPECT_NEAR(std::fabs(segment.GetWavePhase(1) - segment.GetWavePhase(0)), 1.0f, 1e-6f) << "half a cycle apart";
    }
    // The frame times range from 1 ms to 4 s and repeat over the 10000 updates, so the phases wrap
    // after both small and large steps.
    const int frames[] = {16, 33, 1, 250, 1000, 4000};
    for (int update = 0; update < 10000; ++update) {
        set->UpdateWaves(frames[update % 6]);
        for (unsigned s = 0; s < 2; ++s) {
            const WaterWaveSegment& segment = *set->GetSegment(s);
            for (unsigned k = 0; k < segment.GetNumCrests(); ++k) {
                const float phase = segment.GetCrestPhase(k);
                // Crest phases stay within 0..2 inclusive, and wave phases within -1 up to but not
                // including 1.
                ASSERT_TRUE(phase >= 0.0f && phase <= 2.0f) << "crest " << k << " at update " << update;
            }
            for (unsigned w = 0; w < 2; ++w) {
                const float phase = segment.GetWavePhase(w);
                ASSERT_TRUE(phase >= -1.0f && phase < 1.0f) << "wave " << w << " at update " << update;
            }
        }
    }

    // The same seed gives the same waves.
    water.GetRandom().Seed(20240611);
    // Reseeding before each build gives the same starting phases, because a segment takes them
    // from the water's random generator when it is built.
    auto again = MakeShore(30.0f);
    water.GetRandom().Seed(20240611);
    auto same = MakeShore(30.0f);
    EXPECT_EQ(Phases(*again->GetSegment(0)), Phases(*same->GetSegment(0)));
}

TEST_F(WaterWaveSetTest, NoTimeChangesNothingAndNarrowShoresHaveCrestsOnly)
{
    auto set = MakeShore(30.0f);
    // The first update moves the state away from its starting values before the comparison.
    set->UpdateWaves(40);
    const WaterWaveSegment& segment = *set->GetSegment(0);
    const std::vector<float> phases = Phases(segment);
    const std::vector<WaterVertex> vertices = ReadVertices(segment.GetVertexBuffer());
    // Zero and negative times must leave both the phases and the vertex bytes untouched.
    for (int ms : {0, -16}) {
        set->UpdateWaves(ms);
        EXPECT_EQ(Phases(segment), phases) << ms;
        const std::vector<WaterVertex> after = ReadVertices(segment.GetVertexBuffer());
        ASSERT_EQ(after.size(), vertices.size());
        EXPECT_EQ(std::memcmp(after.data(), vertices.data(), after.size() * sizeof(WaterVertex)), 0) << ms;
    }
    set->UpdateWaves(40);
    EXPECT_NE(Phases(segment), phases);

    // Every crest quad lies at the surface, 0.1 over the set's height, or above it.
    for (unsigned k = 0; k < segment.GetNumCrests(); ++k) {
        // Corners 0 and 3 of each quad sit at the set's height of 1 plus 0.1; corner 1 may rise
        // above them.
        EXPECT_FLOAT_EQ(vertices[4 * k].position.y, 1.1f);
        EXPECT_FLOAT_EQ(vertices[4 * k + 3].position.y, 1.1f);
        EXPECT_GE(vertices[4 * k + 1].position.y, 1.1f);
    }

    const struct {
        float widthA, widthB;
        bool bands;
    } widths[] = {{2.0f, 2.0f, true}, {1.0f, 2.0f, false}, {2.0f, 0.5f, false}, {1.01f, 1.01f, true}};
    for (const auto& w : widths) {
        WaterWaveSet shore(1, *water.GetSpace(), *water.GetDevice(), &water);
        shore.Initialize(1.0f, Point(2, 20, 10, 0, w.widthA));
        shore.AddControlPoint(Point(32, 20, 10, 0, w.widthB));
        const WaterWaveSegment& narrow = *shore.GetSegment(0);
        EXPECT_EQ(narrow.HasBands(), w.bands) << w.widthA << ", " << w.widthB;
        if (!w.bands) {
            // Without bands the vertex buffer holds only the crest quads.
            EXPECT_EQ(narrow.GetNumVertices(), narrow.GetNumCrests() * 4);
            // An update on a segment without bands is exercised as well.
            shore.UpdateWaves(40);
        }
    }
}

TEST_F(WaterWaveSetTest, EachPassDrawsItsPartWhereTheFlagsAllow)
{
    auto set = MakeShore(30.0f); // 60 crests, 30 band steps
    const WaterWaveSegment& segment = *set->GetSegment(0);
    const auto draw = [&](unsigned pass) {
        running.Control().ClearCalls();
        segment.Render(running.Device(), pass);
        return Draws();
    };
    // The band vertices start after the 60 crest quads of 4 vertices each, and each wave's block
    // holds 6 vertices per row over 31 rows.
    const int bandStart = 60 * 4;
    const int perWave = 6 * 31;
    // The three band strips start after the 600 indices of the 100 quads, 102 indices apart.
    const std::int64_t starts[3] = {600, 702, 804};
    std::vector<SoftRenderCall> draws = draw(0);
    ASSERT_EQ(draws.size(), 6u);
    // Pass 0 draws three strips for each of the two waves: a span of 124 vertices, 60 triangles
    // (two per band step), starting at that wave's band block.
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(draws[i].Int(0), RENDER_PRIMITIVE_TRIANGLE_STRIP);
        EXPECT_EQ(draws[i].Int(1), starts[i % 3]);
        EXPECT_EQ(draws[i].Int(2), 4 * 31);
        EXPECT_EQ(draws[i].Int(3), 60);
        EXPECT_EQ(draws[i].Int(4), bandStart + int(i / 3) * perWave);
    }
    draws = draw(1);
    ASSERT_EQ(draws.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        // Pass 1 draws each wave's edge strip, at index 600 + 3 * 102 = 906, over the 62 vertices
        // that follow the wave's 124 band vertices.
        EXPECT_EQ(draws[i].Int(1), 906);
        EXPECT_EQ(draws[i].Int(2), 2 * 31);
        EXPECT_EQ(draws[i].Int(3), 60);
        EXPECT_EQ(draws[i].Int(4), bandStart + int(i) * perWave + 4 * 31);
    }
    draws = draw(2);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(0), RENDER_PRIMITIVE_TRIANGLE_LIST);
    // Pass 2 draws all crests as one triangle list: 240 vertices and two triangles for each of the
    // 60 quads.
    EXPECT_EQ(draws[0].Int(1), 0);
    EXPECT_EQ(draws[0].Int(2), 240);
    EXPECT_EQ(draws[0].Int(3), 120);

    // With only the crest flag set, the band and edge passes draw nothing; with only the band flag
    // set, the crest pass draws nothing.
    set->GetWaveParams().flags = WaveParams::DRAW_CRESTS;
    EXPECT_TRUE(draw(0).empty());
    EXPECT_TRUE(draw(1).empty());
    EXPECT_EQ(draw(2).size(), 1u);
    set->GetWaveParams().flags = WaveParams::DRAW_BANDS;
    EXPECT_TRUE(draw(2).empty());
    EXPECT_EQ(draw(1).size(), 2u);

    // A width of 0.8 leaves the segment without bands, so across all three passes only the crest
    // list is drawn.
    auto narrow = MakeShore(30.0f, 0.8f);
    running.Control().ClearCalls();
    for (unsigned pass = 0; pass < 3; ++pass)
        narrow->GetSegment(0)->Render(running.Device(), pass);
    const std::vector<SoftRenderCall> crestsOnly = Draws();
    ASSERT_EQ(crestsOnly.size(), 1u);
    EXPECT_EQ(crestsOnly[0].Int(0), RENDER_PRIMITIVE_TRIANGLE_LIST);
}

TEST_F(WaterWaveSetTest, TheWavesIndexBufferHoldsQuadsThreeBandStripsAndAnEdgeStrip)
{
    RenderIndexBuffer* buffer = water.GetWavesIndexBuffer();
    ASSERT_NE(buffer, nullptr);
    // 600 quad indices, three band strips of 51 pairs each, and one edge strip of 51 pairs: 600 +
    // 306 + 102 = 1008.
    ASSERT_EQ(buffer->GetCount(), 1008u);
    const std::uint16_t* indices = buffer->Lock();
    ASSERT_NE(indices, nullptr);
    std::vector<unsigned> expected;
    for (unsigned q = 0; q < 100; ++q) {
        // Each quad is two triangles, corners 0-1-2 and 0-2-3.
        for (unsigned corner : {0u, 1u, 2u, 0u, 2u, 3u})
            expected.push_back(4 * q + corner);
    }
    for (unsigned k = 0; k < 3; ++k) {
        for (unsigned j = 0; j <= 50; ++j) {
            // Band strip k pairs columns k and k + 1 of rows 4 vertices wide, over 51 rows for the
            // 50-step maximum.
            expected.push_back(k + 4 * j);
            expected.push_back(k + 4 * j + 1);
        }
    }
    for (unsigned j = 0; j <= 50; ++j) {
        // The edge strip walks rows that are 2 vertices wide.
        expected.push_back(2 * j);
        expected.push_back(2 * j + 1);
    }
    ASSERT_EQ(expected.size(), 1008u);
    EXPECT_EQ(std::vector<unsigned>(indices, indices + 1008), expected);
    // Spot checks: the last quad index is 4 * 99 + 3, index 702 opens strip 1 with vertex 1, and
    // the edge strip ends at 2 * 50 + 1.
    EXPECT_EQ(indices[599], 399);
    EXPECT_EQ(indices[702], 1);
    EXPECT_EQ(indices[1007], 101);
    buffer->Unlock();

    // A water whose waves buffer the device refuses says so and has none.
    running.Control().FailNextCreate(SoftResourceKind::IndexBuffer, false);
    running.Control().FailNextCreate(SoftResourceKind::IndexBuffer, false);
    Water refused(nullptr);
    refused.Initialize(18, 18, nullptr, nullptr);
    EXPECT_EQ(refused.GetBlockIndexBuffer(), nullptr);
    EXPECT_EQ(refused.GetWavesIndexBuffer(), nullptr);
    EXPECT_TRUE(running.Engine().Logged("Unable to create index Buffer for water."));
    EXPECT_TRUE(running.Engine().Logged("Unable to create index buffer for waves."));
    // The water still builds its space when both index buffers fail.
    EXPECT_NE(refused.GetSpace(), nullptr);
}

TEST_F(WaterWaveSetTest, AFailingVertexBufferIsLoggedAndTheSegmentNeitherMovesNorDraws)
{
    running.Control().FailNextCreate(SoftResourceKind::VertexBuffer, false);
    auto set = MakeShore(30.0f);
    const WaterWaveSegment& segment = *set->GetSegment(0);
    EXPECT_EQ(segment.GetVertexBuffer(), nullptr);
    EXPECT_TRUE(running.Engine().Logged("Failed to create vertex buffer for water wave segment."));
    const std::vector<float> phases = Phases(segment);
    set->UpdateWaves(100);
    // A segment without a vertex buffer keeps its phases through an update.
    EXPECT_EQ(Phases(segment), phases);
    running.Control().ClearCalls();
    for (unsigned pass = 0; pass < 3; ++pass)
        segment.Render(running.Device(), pass);
    EXPECT_TRUE(Draws().empty());

    // A device reset brings it back, with the random state it had.
    set->DestroySegmentGeometry();
    set->ConstructSegmentGeometry();
    ASSERT_NE(segment.GetVertexBuffer(), nullptr);
    EXPECT_EQ(Phases(segment), phases);
}

TEST_F(WaterWaveSetTest, TheRecordStoresTheFlagsBeforeTheSpacingAndHoldsTheSpacing)
{
    auto set = MakeShore(30.0f);
    // The record holds the height first, then 2.0 and 0.75, then the flags at offset 12 and the
    // spacing at offset 16, which is the order the reads below check.
    set->GetWaveParams() = WaveParams{2.0f, 0.75f, 4.0f, WaveParams::DRAW_CRESTS};
    BinaryWriter writer;
    set->Save(writer);
    std::vector<std::uint8_t> bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
    ASSERT_EQ(bytes.size(), 4u + 56 + 4 + 2 * 64);
    BinaryReader fields(bytes.data(), bytes.size());
    EXPECT_EQ(fields.ReadFloat(), 1.0f);
    EXPECT_EQ(fields.ReadFloat(), 2.0f);
    EXPECT_EQ(fields.ReadFloat(), 0.75f);
    EXPECT_EQ(fields.ReadUInt32(), WaveParams::DRAW_CRESTS);
    EXPECT_EQ(fields.ReadFloat(), 4.0f);

    const struct {
        float stored, held;
    } spacings[] = {{4.0f, 4.0f}, {0.2f, 1.0f}, {25.0f, 10.0f}, {std::nanf(""), 1.0f}};
    for (const auto& s : spacings) {
        // Only the spacing float at offset 16 is overwritten; the rest of the record stays as
        // saved.
        std::memcpy(&bytes[16], &s.stored, 4);
        WaterWaveSet read(1, *water.GetSpace(), *water.GetDevice(), &water);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(read.Load(reader, 2));
        EXPECT_EQ(reader.GetRemaining(), 0u);
        EXPECT_EQ(read.GetWaveParams().spacing, s.held) << s.stored;
        EXPECT_EQ(read.GetWaveParams().travel, 0.75f);
        EXPECT_EQ(read.GetWaveParams().flags, WaveParams::DRAW_CRESTS);
        EXPECT_EQ(read.GetHeight(), 1.0f);
        ASSERT_EQ(read.GetNumSegments(), 1u);
        // The crest count follows the held spacing, not the stored one: 30 / (4 * 0.5) = 15, 30 /
        // (1 * 0.5) = 60, 30 / (10 * 0.5) = 6.
        EXPECT_EQ(read.GetSegment(0)->GetNumCrests(), unsigned(30.0f / (s.held * 0.5f)));
    }
    WaterWaveSet cut(2, *water.GetSpace(), *water.GetDevice(), &water);
    // A record cut at 60 bytes fails to load, and no segment is built from it.
    BinaryReader cutReader(bytes.data(), 60);
    EXPECT_FALSE(cut.Load(cutReader, 2));
    EXPECT_EQ(cut.GetNumSegments(), 0u);
}

} // namespace
} // namespace GAME
