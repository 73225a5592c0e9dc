// Scene model nodes and noise textures. Each benchmark measures its peer in the same run, in
// rounds that take turns (PairedRounds.h), and reports the ratio:
// - reading a mesh node of 100,000 faces (counts checked, corner words reordered) against copying
//   its bytes;
// - drawing a 256 x 256 noise texture of four layers through the software back end against a
//   plain loop that does the same blend of the same texels.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsNoiseGen.h"
#include "graphics/effects/NoiseTexture.h"
#include "graphics/scene/SceneMeshNode.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds the serialised bytes of a mesh node with as many vertices as faces, where each face's
// corner words are numbered from the face index, so a reader can check the last face it got back.
std::vector<std::uint8_t> MeshNodeBytes(unsigned int faces)
{
    GAME::SceneMeshNode mesh;
    mesh.SetName("mesh");
    mesh.SetNumFaces(faces);
    mesh.SetNumVertices(faces);
    for (unsigned int f = 0; f < faces; ++f) {
        GAME::SceneMeshNode::Face face;
        // Word w of corner c is f + 5c + w, so every word in a face differs and the last face's
        // last word has a known value.
        for (std::uint32_t c = 0; c < 3; ++c)
            for (std::uint32_t w = 0; w < 5; ++w)
                face.corners[c][w] = f + c * 5 + w;
        face.material = f % 4;
        mesh.SetFace(f, face);
        mesh.SetVertex(f, GAME::Vec3(float(f), 1.0f, 2.0f));
    }
    GAME::BinaryWriter writer;
    mesh.Write(writer);
    // Copies the writer's buffer into a vector of its own, so the bytes stay valid after the
    // writer goes away.
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// A round reads the node once and copies its bytes once. The node read must hold every face as
// written (the last one is looked at), and the copy every byte.
void BM_SceneMeshNodeReadVsCopy(benchmark::State& state)
{
    constexpr unsigned int kFaces = 100000;
    const std::vector<std::uint8_t> bytes = MeshNodeBytes(kFaces);
    std::vector<std::uint8_t> copy(bytes.size());
    // A read counts only if Read succeeds, the face count is 100,000 and the last face's
    // corners[2][4] matches; otherwise the side returns -1 and the pair fails.
    const auto readSide = [&] {
        bool read = false;
        std::uint32_t lastWord = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            GAME::BinaryReader reader(bytes.data(), bytes.size());
            GAME::SceneMeshNode mesh;
            read = mesh.Read(reader) && mesh.GetNumFaces() == kFaces;
            lastWord = read ? mesh.GetFace(kFaces - 1).corners[2][4] : 0;
            benchmark::DoNotOptimize(lastWord);
        });
        // For face 99,999 the expected word is 99,999 + 2·5 + 4 = 100,013.
        return read && lastWord == kFaces - 1 + 2 * 5 + 4 ? seconds : -1.0;
    };
    const auto copySide = [&] {
        const double seconds = GAME::Bench::WallSeconds([&] {
            std::memcpy(copy.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
        const bool whole = std::memcmp(copy.data(), bytes.data(), bytes.size()) == 0;
        // Zeroing the copy after the check means the next round's memcmp can only pass through
        // that round's own memcpy, not through bytes left from an earlier round.
        std::fill(copy.begin(), copy.end(), std::uint8_t(0));
        return whole ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the node did not read back, or the copy differs",
                                                        readSide, copySide);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "read", "copy");
    // Throughput of the read side alone: the node's byte count over its measured seconds.
    state.counters["read_MB_per_s"] = double(bytes.size()) / result->aSeconds / 1e6;
}
BENCHMARK(BM_SceneMeshNodeReadVsCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kNoiseSize = 256;

// File names paired with their contents for the running engine: the generator's shader file and a
// database holding one NoiseTexture record of size 256 with four level values.
std::vector<std::pair<std::string, std::string>> NoiseData()
{
    GAME::Tools::DatabaseBuilder builder;
    builder.AddRecord("Records/Noise/Bench.dbr")
        .String("Class", {"NoiseTexture"})
        .Int("size", {kNoiseSize})
        .Float("levels", {0.4f, 0.3f, 0.2f, 0.1f});
    return {{"Shaders/NoiseTextureGen.ssh", GAME::Tools::ShaderFileWriter::Write(GAME::Tools::MakeNoiseTextureGenShader())},
            {"database.arz", builder.Build()}};
}

// The same blend as the back end's one-pass program, nearest texels with wrapping.
void PlainNoise(const std::array<std::vector<std::uint8_t>, 8>& textures, const GAME::NoiseTexture& noise,
                std::vector<std::uint32_t>& out)
{
    // Layer i covers 32·scale source texels across the texture and wraps with & 31 over a 32 × 32
    // source. For x = 255 on layer 3, u = 255.5/256 ≈ 0.998, and int(0.998·256) = 255, which & 31
    // gives 31.
    constexpr float kScales[4] = {1, 2, 4, 8};
    for (int y = 0; y < kNoiseSize; ++y) {
        // v is flipped, so row 0 samples near the top of the source (v close to 1).
        const float v = 1.0f - (float(y) + 0.5f) / kNoiseSize;
        for (int x = 0; x < kNoiseSize; ++x) {
            const float u = (float(x) + 0.5f) / kNoiseSize;
            float sum = 0.0f;
            for (unsigned int i = 0; i < 4; ++i) {
                const GAME::NoiseTexture::Layer& layer = noise.GetLayer(i);
                const int tx = int(u * kScales[i] * 32.0f) & 31;
                const int ty = int(v * kScales[i] * 32.0f) & 31;
                const float from = textures[2 * i][ty * 32 + tx] / 255.0f;
                const float to = textures[2 * i + 1][ty * 32 + tx] / 255.0f;
                // Each layer interpolates between its two textures by its blend, then adds that
                // value scaled by its level.
                sum += layer.level * (from + (to - from) * layer.blend);
            }
            // Clamps the sum at 1, rounds it to a byte and repeats it in three channels under an
            // opaque alpha. A sum of 0.5 gives 128, which becomes 0xFF808080.
            const std::uint32_t grey = std::uint32_t(std::min(sum, 1.0f) * 255.0f + 0.5f);
            out[std::size_t(y) * kNoiseSize + x] = 0xFF000000u | grey * 0x010101u;
        }
    }
}

void BM_NoiseTextureDrawVsPlainBlend(benchmark::State& state)
{
    GAME::TestSupport::RunningEngine running(NoiseData());
    GAME::GraphicsNoiseGen& generator = *GAME::GraphicsNoiseGen::Get();
    GAME::NoiseTexture* noise = generator.AcquireNoiseTexture("Records/Noise/Bench.dbr");
    if (noise == nullptr || noise->GetTexture() == nullptr) {
        state.SkipWithError("no noise texture");
        return;
    }
    std::array<std::vector<std::uint8_t>, 8> textures;
    for (unsigned int i = 0; i < 4; ++i) {
        // Keeps each layer's level and names textures 2i and 2i+1, the same slots the textures
        // array fills below, so both sides read the same source texels.
        noise->SetLayer(i, {noise->GetLayer(i).level, 0.0f, 0.25f * float(i), i * 2, i * 2 + 1});
        for (unsigned int k = 0; k < 2; ++k) {
            const auto texels = GAME::GraphicsNoiseGen::MakeRandomTexels(i * 2 + k);
            textures[2 * i + k].assign(texels.begin(), texels.end());
        }
    }
    GAME::GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    std::vector<std::uint32_t> plain(std::size_t(kNoiseSize) * kNoiseSize);
    // A round draws the texture once on each side; the texture must be drawn, and hold the plain
    // loop's texels (to a step of rounding).
    const auto drawSide = [&] {
        const double seconds = GAME::Bench::WallSeconds([&] {
            // Marks the texture dirty so every round really redraws it. A flag still set after the
            // update means nothing was drawn, and the side returns -1.
            noise->SetNeedsUpdate(true);
            generator.UpdateNoiseTextures(canvas);
        });
        return noise->GetNeedsUpdate() ? -1.0 : seconds;
    };
    const auto plainSide = [&] {
        // Clearing the output first means a round that wrote nothing cannot pass on texels from an
        // earlier round.
        std::fill(plain.begin(), plain.end(), 0u);
        return GAME::Bench::WallSeconds([&] {
            PlainNoise(textures, *noise, plain);
            benchmark::DoNotOptimize(plain.data());
        });
    };
    std::vector<GAME::Pixel> drawn;
    // Given to RunPairedBenchmark as the check. It reads back level 0 of the drawn texture and
    // needs the size to match and every pixel's low byte to be within 1 of the plain loop's.
    const auto sameTexels = [&] {
        int width = 0;
        int height = 0;
        if (!running.Control().ReadTexture(noise->GetTexture(), 0, drawn, width, height) ||
            drawn.size() != plain.size())
            return false;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // Each plain pixel holds the same grey in all three channels, so its low byte is that
            // grey. The tolerance of 1 allows for rounding differences.
            if (std::abs(int(drawn[i] & 0xFF) - int(plain[i] & 0xFF)) > 1)
                return false;
        }
        return true;
    };
    const auto result =
        GAME::Bench::RunPairedBenchmark(state, "the texture was not drawn, or differs from the plain blend", drawSide,
                                        plainSide, sameTexels, GAME::Bench::PairedOptions{});
    // Releases the texture before the early return, so it is given back whether or not the pair
    // succeeded.
    generator.ReleaseNoiseTexture(noise);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "draw", "plain");
    // The 65,536 pixels of one texture over the draw side's seconds.
    state.counters["draw_Mpixels_per_s"] = double(kNoiseSize) * kNoiseSize / result->aSeconds / 1e6;
}
BENCHMARK(BM_NoiseTextureDrawVsPlainBlend)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
