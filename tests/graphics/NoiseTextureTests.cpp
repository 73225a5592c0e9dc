/*
 * Runs GraphicsNoiseGen inside a RunningEngine that records render calls and can read textures
 * back. The engine is fed a noise shader and a small database of NoiseTexture records. Each test
 * acquires textures through the fixture, which gives every reference back on teardown. The tests
 * compare the 256 random source textures byte for byte with a reimplementation of their noise.
 * They also check that records are shared by name and reference-counted, and how layers advance,
 * mix and draw in one or two passes. Normal maps, selective redraw per frame, device reset and
 * acquisition from loading threads are covered too.
 */
#include "graphics/GraphicsNoiseGen.h"

#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/effects/NoiseTexture.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/water/WaterType.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// kNoSize has no "size" field and kHuge asks for 4097, so both fall outside the accepted 1 to
// 4096.
constexpr const char* kSingle = "Records/Noise/Single.dbr";
constexpr const char* kLayered = "Records/Noise/Layered.dbr";
constexpr const char* kNormals = "Records/Noise/Normals.dbr";
constexpr const char* kNoSize = "Records/Noise/NoSize.dbr";
constexpr const char* kHuge = "Records/Noise/Huge.dbr";

std::string NoiseDatabase()
{
    Tools::DatabaseBuilder builder;
    // "levels" and "rates" hold one value for each of the four layers.
    builder.AddRecord(kSingle).String("Class", {"NoiseTexture"}).Int("size", {32}).Float("levels", {1, 0, 0, 0});
    builder.AddRecord(kLayered)
        .String("Class", {"NoiseTexture"})
        .Int("size", {64})
        .Float("levels", {0.4f, 0.3f, 0.2f, 0.1f})
        .Float("rates", {0.5f, 1, 2, 4});
    builder.AddRecord(kNormals)
        .String("Class", {"NoiseTexture"})
        .Int("size", {64})
        .Bool("normalMap", {true})
        .Float("levels", {0.6f, 0.4f, 0, 0});
    builder.AddRecord(kNoSize).String("Class", {"NoiseTexture"});
    builder.AddRecord(kHuge).String("Class", {"NoiseTexture"}).Int("size", {4097});
    return builder.Build();
}

std::vector<std::pair<std::string, std::string>> NoiseData()
{
    // These two files are all the engine loads: the generator shader and the compiled record
    // database.
    return {{"Shaders/NoiseTextureGen.ssh", Tools::ShaderFileWriter::Write(Tools::MakeNoiseTextureGenShader())},
            {"database.arz", NoiseDatabase()}};
}

// The random textures as this test works them out on its own.
std::vector<std::uint8_t> ExpectedRandomTexture(std::uint32_t s)
{
    // The noise is lattice noise with a period of 31: -1 wraps to 30, and column 31 is 31 % 31 =
    // 0. The unsigned products wrap mod 2^32, and the hash is masked to 31 bits. Dividing by 2^30
    // and subtracting from 1 puts each value in (-1, 1].
    const auto v = [s](int column, int row) {
        const std::uint32_t c = static_cast<std::uint32_t>(column < 0 ? 30 : column % 31);
        const std::uint32_t r = static_cast<std::uint32_t>(row < 0 ? 30 : row % 31);
        const std::uint32_t k = c + r * 521u + s * 67777u;
        const std::uint32_t h = (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
        return 1.0 - double(h) / 1073741824.0;
    };
    std::vector<std::uint8_t> texels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double diagonal = v(x - 1, y - 1) + v(x + 1, y - 1) + v(x - 1, y + 1) + v(x + 1, y + 1);
            const double side = v(x - 1, y) + v(x + 1, y) + v(x, y - 1) + v(x, y + 1);
            // The weights are 4/16 for the diagonals, 4/8 for the sides and 1/4 for the centre,
            // which sum to 1. The smoothed value stays in (-1, 1], so adding 1 and scaling by 127
            // gives a byte in 0..254.
            texels.push_back(static_cast<std::uint8_t>((diagonal / 16.0 + side / 8.0 + v(x, y) / 4.0 + 1.0) * 127.0));
        }
    return texels;
}

// Holds the mean and the population standard deviation, divided by n and not n - 1.
struct Stats {
    double mean = 0;
    double spread = 0;
};

Stats StatsOf(const std::vector<double>& values)
{
    Stats stats;
    stats.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double sum = 0;
    for (const double value : values)
        sum += (value - stats.mean) * (value - stats.mean);
    stats.spread = std::sqrt(sum / double(values.size()));
    return stats;
}

// Pearson correlation of two series of the same length.
double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const Stats sa = StatsOf(a);
    const Stats sb = StatsOf(b);
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - sa.mean) * (b[i] - sb.mean);
    return sum / double(a.size()) / (sa.spread * sb.spread);
}

class NoiseTextureTest : public ::testing::Test {
protected:
    // Each test gets a fresh 64×48 engine loaded with the noise shader and database.
    NoiseTextureTest() : running(NoiseData(), RunningEngine::Setup::Sized(64, 48)) {}
    ~NoiseTextureTest() override
    {
        // Gives back every reference taken through Acquire, so counts seen by later acquisitions
        // start from zero.
        for (NoiseTexture* texture : held)
            Generator().ReleaseNoiseTexture(texture);
    }

    static GraphicsNoiseGen& Generator() { return *GraphicsNoiseGen::Get(); }

    NoiseTexture* Acquire(const char* record)
    {
        // A null result, such as for a missing record, is not kept for release.
        NoiseTexture* texture = Generator().AcquireNoiseTexture(record);
        if (texture != nullptr)
            held.push_back(texture);
        return texture;
    }

    // Draws the texture now (as the frame would) and returns its pixels' red, green and blue.
    std::vector<Pixel> Draw(const NoiseTexture& texture)
    {
        // UpdateNoiseTextures redraws only marked textures, so the mark comes first.
        texture.SetNeedsUpdate(true);
        Generator().UpdateNoiseTextures(*running.Graphics().GetCanvas());
        return Read(texture);
    }

    std::vector<Pixel> Read(const NoiseTexture& texture)
    {
        std::vector<Pixel> pixels;
        int width = 0;
        int height = 0;
        if (!running.Control().ReadTexture(texture.GetTexture(), 0, pixels, width, height))
            ADD_FAILURE() << "no picture";
        return pixels;
    }

    static std::vector<double> Reds(const std::vector<Pixel>& pixels)
    {
        std::vector<double> reds;
        // Red is bits 16 to 23 of a pixel.
        for (const Pixel pixel : pixels)
            reds.push_back(double((pixel >> 16) & 0xFF));
        return reds;
    }

    RunningEngine running;
    std::vector<NoiseTexture*> held;
};

// The 256 textures on the device, byte for byte, and the statistics that make them noise.
TEST_F(NoiseTextureTest, RandomTexturesAreTheFixedSmoothNoise)
{
    std::vector<std::vector<double>> textures;
    std::vector<double> all;
    double neighbours = 0;
    for (unsigned int s = 0; s < GraphicsNoiseGen::kNumRandomTextures; ++s) {
        std::vector<Pixel> pixels;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(running.Control().ReadTexture(Generator().GetRandomTexture(s), 0, pixels, width, height)) << s;
        ASSERT_EQ(width, 32);
        ASSERT_EQ(height, 32);
        const std::vector<std::uint8_t> expected = ExpectedRandomTexture(s);
        std::vector<double> texels;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The random textures are compared on the low byte (blue) of each pixel.
            ASSERT_EQ(pixels[i] & 0xFF, expected[i]) << "texture " << s << " texel " << i;
            texels.push_back(double(pixels[i] & 0xFF));
        }
        std::vector<double> left;
        std::vector<double> right;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x + 1 < 31; ++x) {
                left.push_back(texels[y * 32 + x]);
                right.push_back(texels[y * 32 + x + 1]);
            }
        // Smoothing makes horizontal neighbours correlate, and this sums each texture's
        // correlation for the mean checked below.
        neighbours += Correlation(left, right);
        all.insert(all.end(), texels.begin(), texels.end());
        textures.push_back(std::move(texels));
    }
    const Stats stats = StatsOf(all);
    EXPECT_NEAR(stats.mean, 126.0, 1.0);
    EXPECT_NEAR(stats.spread, 27.6, 1.0);
    EXPECT_NEAR(neighbours / 256.0, 0.67, 0.03);
    // Fifteen pairs of consecutive seeds (1 and 0, 18 and 17, up to 239 and 238) must be nearly
    // uncorrelated, so different seeds give independent textures.
    for (unsigned int s = 1; s < 256; s += 17)
        EXPECT_LT(std::fabs(Correlation(textures[s - 1], textures[s])), 0.15) << s;
    // The last column and row repeat the first, so the textures tile.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(textures[5][i * 32 + 31], textures[5][i * 32]);
        EXPECT_EQ(textures[5][31 * 32 + i], textures[5][i]);
    }
}

TEST_F(NoiseTextureTest, RecordsAreSharedByNameIgnoringCase)
{
    // The lookup ignores case, so both spellings name one shared entry with a count of 2.
    NoiseTexture* first = Generator().AcquireNoiseTexture("Records/Noise/Layered.dbr");
    NoiseTexture* second = Generator().AcquireNoiseTexture("records/noise/LAYERED.DBR");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Generator().GetReferenceCount(first), 2);
    EXPECT_EQ(first->GetSize(), 64u);
    EXPECT_FLOAT_EQ(first->GetLayer(3).rate, 4.0f);
    EXPECT_FLOAT_EQ(first->GetLayer(2).level, 0.2f);

    Generator().ReleaseNoiseTexture(first);
    EXPECT_EQ(Generator().GetReferenceCount(first), 1);
    // Only the release that brings the count to zero queues the object for deletion.
    EXPECT_FALSE(ObjectManager::Get()->IsObjectOnDeletedList(first));
    Generator().ReleaseNoiseTexture(second);
    EXPECT_EQ(Generator().GetReferenceCount(first), 0);
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(first));
    // Releasing null is accepted without effect.
    Generator().ReleaseNoiseTexture(nullptr);

    // A freed entry is taken again before the table grows; a new acquisition makes a new object.
    NoiseTexture* again = Acquire(kLayered);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Generator().GetReferenceCount(again), 1);
    // A record missing from the database gives null instead of an object.
    EXPECT_EQ(Acquire("Records/Noise/Missing.dbr"), nullptr);
}

// Sizes outside 1..4096 give a texture without a surface, and a log line saying why.
TEST_F(NoiseTextureTest, SizesOutsideTheRangeMakeNoSurface)
{
    for (const char* record : {kNoSize, kHuge}) {
        running.Engine().ClearMessages();
        NoiseTexture* texture = Acquire(record);
        ASSERT_NE(texture, nullptr) << record;
        EXPECT_EQ(texture->GetRenderSurface(), nullptr) << record;
        EXPECT_EQ(texture->GetTexture(), nullptr) << record;
        EXPECT_TRUE(running.Engine().Logged("outside 1 to 4096")) << record;
        // Updating a texture without a surface must still go through.
        texture->SetNeedsUpdate(true);
        Generator().UpdateNoiseTextures(*running.Graphics().GetCanvas());
    }
}

TEST_F(NoiseTextureTest, LayersSwitchOncePerCycleOfTheirRate)
{
    NoiseTexture* texture = Acquire(kLayered);
    ASSERT_NE(texture, nullptr);
    // Layer values are level, rate, blend, current and next. Rate 0 keeps layer 0 fixed, and layer
    // 1 runs at rate 1.
    texture->SetLayer(0, {1.0f, 0.0f, 0.25f, 3, 4});
    texture->SetLayer(1, {1.0f, 1.0f, 0.0f, 5, 6});
    // A fixed seed makes the choice of each next texture repeatable.
    SeedRandom(7);
    int switches = 0;
    // Forty steps of 250 give 10000 in all. At rate 1 that is one switch per second, which
    // accounts for the ten switches expected.
    for (int step = 0; step < 40; ++step) { // ten seconds
        const float before = texture->GetLayer(1).blend;
        const unsigned int next = texture->GetLayer(1).next;
        texture->AdvanceLayers(GraphicsNoiseGen::kNumRandomTextures, 250);
        const NoiseTexture::Layer& layer = texture->GetLayer(1);
        // A switch shows as the blend falling back, after which the old next texture becomes
        // current.
        if (layer.blend < before) {
            ++switches;
            EXPECT_EQ(layer.current, next) << "the next texture becomes the current one";
            EXPECT_LT(layer.next, GraphicsNoiseGen::kNumRandomTextures);
        }
    }
    EXPECT_EQ(switches, 10);
    EXPECT_EQ(texture->GetLayer(0).current, 3u) << "rate 0 never switches";
    EXPECT_EQ(texture->GetLayer(0).next, 4u);
    EXPECT_FLOAT_EQ(texture->GetLayer(0).blend, 0.25f);
}

// One layer at level 1 and blend 0 is its random texture (upside down: the quad's v runs up the
// target); half-way to another texture the spread falls by about the square root of two; levels
// of 0 give a flat picture.
TEST_F(NoiseTextureTest, PicturesAreTheWeightedMixOfTheirTextures)
{
    NoiseTexture* texture = Acquire(kSingle);
    ASSERT_NE(texture, nullptr);
    texture->SetLayer(0, {1.0f, 0.0f, 0.0f, 7, 9});
    const std::vector<Pixel> single = Draw(*texture);
    ASSERT_EQ(single.size(), 32u * 32u);
    const std::vector<std::uint8_t> random = ExpectedRandomTexture(7);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(Pixel(single[y * 32 + x]), 0xFF000000u | Pixel(random[(31 - y) * 32 + x]) * 0x010101u)
                << x << ", " << y;

    // An equal blend of textures 7 and 9 averages two uncorrelated fields of equal spread, so the
    // spread shrinks by about √2.
    texture->SetLayer(0, {1.0f, 0.0f, 0.5f, 7, 9});
    const Stats mixed = StatsOf(Reds(Draw(*texture)));
    const Stats alone = StatsOf(Reds(single));
    EXPECT_NEAR(alone.spread / mixed.spread, std::sqrt(2.0), 0.2);
    EXPECT_NEAR(mixed.mean, alone.mean, 6.0);

    // With level 0 every texel is black, so the red channel is 0 everywhere with no spread.
    texture->SetLayer(0, {0.0f, 0.0f, 0.5f, 7, 9});
    const std::vector<double> flat = Reds(Draw(*texture));
    EXPECT_EQ(StatsOf(flat).spread, 0.0);
    EXPECT_EQ(flat.front(), 0.0);
}

// Generations below pixel shader 2.0 draw two layers a pass and add the second pass; the picture
// agrees with the one-pass picture up to rounding.
TEST_F(NoiseTextureTest, OnePassAndTwoPassesAgree)
{
    NoiseTexture* texture = Acquire(kLayered);
    ASSERT_NE(texture, nullptr);
    for (unsigned int i = 0; i < 4; ++i)
        texture->SetLayer(i, {texture->GetLayer(i).level, 0.0f, 0.3f * float(i), 10 * i + 1, 10 * i + 2});

    // The generation decides: GeForce6 draws one pass, GeForce3 two.
    const auto drawAt = [&](RenderGenerationId generation, std::size_t passes) {
        running.Graphics().SetGeneration(generation);
        running.Control().ClearCalls();
        std::vector<Pixel> pixels = Draw(*texture);
        // Each pass issues one DrawIndexedPrimitive, so the call count gives the number of passes.
        EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), passes) << generation;
        return pixels;
    };
    const std::vector<Pixel> onePass = drawAt(RENDER_GENERATION_GEFORCE6, 1);
    ASSERT_GE(running.Graphics().GetPixelShaderVersion(), GraphicsEngine::PIXEL_SHADER_2_0);
    const std::vector<Pixel> twoPasses = drawAt(RENDER_GENERATION_GEFORCE3, 2);
    ASSERT_LT(running.Graphics().GetPixelShaderVersion(), GraphicsEngine::PIXEL_SHADER_2_0);

    ASSERT_EQ(onePass.size(), twoPasses.size());
    int largest = 0;
    for (std::size_t i = 0; i < onePass.size(); ++i)
        largest = std::max(largest, std::abs(int((onePass[i] >> 16) & 0xFF) - int((twoPasses[i] >> 16) & 0xFF)));
    EXPECT_LE(largest, 1);
    EXPECT_GT(StatsOf(Reds(onePass)).spread, 5.0) << "a picture, not a flat colour";
}

// A normal map holds unit normals of the noise, pointing up (blue) on average.
TEST_F(NoiseTextureTest, NormalMapsHoldUnitNormalsPointingUp)
{
    NoiseTexture* texture = Acquire(kNormals);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->IsNormalMap());
    const std::vector<Pixel> pixels = Draw(*texture);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    double sumX = 0;
    double sumY = 0;
    double sumZ = 0;
    double tilted = 0;
    for (const Pixel pixel : pixels) {
        // Each byte b maps to b / 127.5 - 1, so 0 gives -1 and 255 gives +1.
        const double x = double((pixel >> 16) & 0xFF) / 127.5 - 1.0;
        const double y = double((pixel >> 8) & 0xFF) / 127.5 - 1.0;
        const double z = double(pixel & 0xFF) / 127.5 - 1.0;
        ASSERT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 0.02);
        sumX += x;
        sumY += y;
        sumZ += z;
        // A texel counts as tilted when its normal leans far enough that z drops below 0.99.
        tilted += z < 0.99 ? 1 : 0;
    }
    EXPECT_NEAR(sumX / double(pixels.size()), 0.0, 0.05);
    EXPECT_NEAR(sumY / double(pixels.size()), 0.0, 0.05);
    EXPECT_GT(sumZ / double(pixels.size()), 0.7);
    EXPECT_GT(tilted, 100) << "the noise shows in the normals";
}

// The engine's frame redraws the marked textures only, and clears their marks.
TEST_F(NoiseTextureTest, TheFrameRedrawsOnlyMarkedTextures)
{
    NoiseTexture* marked = Acquire(kSingle);
    NoiseTexture* unmarked = Acquire(kLayered);
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(unmarked, nullptr);
    // After one frame neither texture is left marked.
    running.Frame();
    EXPECT_FALSE(marked->GetNeedsUpdate());
    EXPECT_FALSE(unmarked->GetNeedsUpdate());

    marked->SetNeedsUpdate(true);
    running.Control().ClearCalls();
    running.Frame();
    EXPECT_FALSE(marked->GetNeedsUpdate());
    std::vector<const void*> targets;
    for (const SoftRenderCall& call : running.Control().GetCalls("SetTargetSurface"))
        targets.push_back(call.Pointer(1));
    EXPECT_NE(std::find(targets.begin(), targets.end(), marked->GetRenderSurface()), targets.end());
    EXPECT_EQ(std::find(targets.begin(), targets.end(), unmarked->GetRenderSurface()), targets.end());
}

// A device reset loses the pictures; the surfaces come back and the next frame redraws them.
TEST_F(NoiseTextureTest, PicturesReturnAfterADeviceReset)
{
    running.Engine().MakeWorld();
    NoiseTexture* texture = Acquire(kSingle);
    ASSERT_NE(texture, nullptr);
    texture->SetLayer(0, {1.0f, 0.0f, 0.0f, 12, 13});
    const std::vector<Pixel> before = Draw(*texture);

    // The reset rebuilds the surfaces and the random textures, and marks the noise texture for
    // redraw because its old picture is gone.
    ASSERT_TRUE(running.RecoverDevice());
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_NE(Generator().GetRandomTexture(12), nullptr);
    EXPECT_TRUE(texture->GetNeedsUpdate()) << "the picture went with the old surface";
    running.Frame();
    // The layer settings are unchanged, so the redrawn picture must match the one from before the
    // reset.
    EXPECT_EQ(Read(*texture), before);
}

// Water types on loading threads acquire their noise textures while the main thread draws them
// and releases the types it is handed.
TEST_F(NoiseTextureTest, WaterTypesAcquireOnLoadingThreadsWhileTheMainThreadDraws)
{
    constexpr int kThreads = 4;
    // Four threads of 25 types each give 100 water types for the main thread to release.
    constexpr int kTypesPerThread = 25;
    std::mutex mutex;
    std::deque<std::unique_ptr<WaterType>> loaded;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTypesPerThread; ++i) {
                auto type = std::make_unique<WaterType>("water" + std::to_string(t) + "_" + std::to_string(i));
                // The types alternate between two records, so the threads keep hitting the same
                // two shared entries.
                type->NoiseTextureName() = (i + t) % 2 == 0 ? kSingle : kLayered;
                // LoadResources acquires the type's noise texture on the loading thread.
                type->LoadResources();
                // The lock guards only the hand-over queue. Acquisition itself runs unlocked and
                // concurrently.
                std::lock_guard lock(mutex);
                loaded.push_back(std::move(type));
            }
            ++finished;
        });
    int released = 0;
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    while (released < kThreads * kTypesPerThread) {
        std::unique_ptr<WaterType> type;
        {
            std::lock_guard lock(mutex);
            if (!loaded.empty()) {
                type = std::move(loaded.front());
                loaded.pop_front();
            }
        }
        // While the queue is empty, the main thread keeps updating, so drawing overlaps the
        // acquisitions on the other threads.
        if (type == nullptr) {
            Generator().UpdateNoiseTextures(canvas);
            std::this_thread::yield();
            continue;
        }
        ASSERT_NE(type->GetNoiseTexture(), nullptr);
        type->GetNoiseTexture()->SetNeedsUpdate(true);
        Generator().UpdateNoiseTextures(canvas);
        // Destroying the type gives back its noise-texture reference, which the final count below
        // relies on.
        type.reset();
        ++released;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(finished.load(), kThreads);
    NoiseTexture* probe = Acquire(kSingle);
    // With all 100 types gone, only the fixture's new reference remains.
    EXPECT_EQ(Generator().GetReferenceCount(probe), 1) << "every type gave its reference back";
}

} // namespace
} // namespace GAME
