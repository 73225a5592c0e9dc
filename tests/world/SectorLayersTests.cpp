#include "world/sectors/SectorLayers.h"

#include "core/objects/UniqueId.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
namespace {

constexpr int kWidth = 3;
constexpr int kHeight = 2;

std::vector<std::uint8_t> Saved(const SectorLayers& layers)
{
    BinaryWriter writer;
    layers.Save(writer);
    return std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
}

// The cell bytes at the end of a saved stream: four layer bytes a cell, x outermost.
std::vector<std::uint8_t> CellBytes(const std::vector<std::uint8_t>& saved)
{
    return std::vector<std::uint8_t>(saved.end() - kWidth * kHeight * SectorLayers::kNumLayers, saved.end());
}

// Layers hold their grids only once painted: every read and the saved stream must be the same as
// for four grids of zeros, whatever has been painted or wiped since.
TEST(SectorLayers, UnpaintedLayersReadAndSaveAsZeroGridsOfTheirSize)
{
    SectorLayers layers;
    layers.Initialize(kWidth, kHeight);
    const UniqueId fog(1, 2, 3, 4);
    for (int layer = 0; layer < SectorLayers::kNumLayers; ++layer) {
        EXPECT_EQ(layers.GetValue(layer, 2, 1), 0);
        EXPECT_EQ(layers.GetTargetId(layer, 5, -5), UniqueId()) << "nothing maps to an unpainted cell";
    }
    const std::vector<std::uint8_t> zeros(kWidth * kHeight * SectorLayers::kNumLayers, 0);
    EXPECT_EQ(CellBytes(Saved(layers)), zeros);

    ASSERT_TRUE(layers.PrimeForEdit(0, fog));
    layers.Edit(1, 1, false); // wiping an unpainted cell changes nothing
    layers.Edit(2, 1, true);
    EXPECT_EQ(layers.GetValue(0, 2, 1), 1);
    EXPECT_EQ(layers.GetTargetId(0, 9, 9), fog) << "the nearest cell, (2, 1)";
    EXPECT_EQ(layers.GetValue(1, 2, 1), 0) << "other layers stay unpainted";
    layers.Edit(2, 1, false);
    EXPECT_EQ(CellBytes(Saved(layers)), zeros) << "wiped back to zeros";
}

TEST(SectorLayers, PaintedLayersRoundTripInTheirOrder)
{
    SectorLayers layers;
    layers.Initialize(kWidth, kHeight);
    const UniqueId name(5, 6, 7, 8);
    const UniqueId boss(9, 10, 11, 12);
    ASSERT_TRUE(layers.PrimeForEdit(1, name));
    layers.Fill();
    ASSERT_TRUE(layers.PrimeForEdit(3, boss));
    layers.Edit(1, 0, true);

    const std::vector<std::uint8_t> saved = Saved(layers);
    // Cells x outermost: (0,0) (0,1) (1,0) (1,1) (2,0) (2,1), each layers 0 to 3.
    const std::vector<std::uint8_t> cells = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(CellBytes(saved), cells);

    SectorLayers loaded;
    BinaryReader reader(saved.data(), saved.size());
    ASSERT_TRUE(loaded.Load(reader));
    EXPECT_EQ(loaded.GetWidth(), unsigned(kWidth));
    EXPECT_EQ(loaded.GetHeight(), unsigned(kHeight));
    EXPECT_EQ(loaded.GetTargetId(1, 0, 1), name);
    EXPECT_EQ(loaded.GetTargetId(3, 1, 0), boss);
    EXPECT_EQ(loaded.GetValue(3, 2, 0), 0);
    EXPECT_EQ(Saved(loaded), saved);
}

} // namespace
} // namespace GAME
