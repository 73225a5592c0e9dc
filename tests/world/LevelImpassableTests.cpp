// A level file's impassable cells (chunk 3): they reach an editable terrain, the editor's pass
// still runs once after them, edits made since are what a save keeps, and a chunk that cannot be
// read or reach an editable terrain goes back into the file as it came.
#include "world/regions/Level.h"

#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/mesh/ImpassableData.h"
#include "terrain/Terrain.h"

#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;
using Bytes = std::vector<std::uint8_t>;
using Cell = std::pair<int, int>;

constexpr unsigned int kCells = 16;
// The terrain chunk's own impassable cell, which chunk 3 says is passable.
constexpr Cell kTerrainCell{7, 7};
const std::set<Cell> kChunkCells = {{3, 4}, {15, 15}, {0, 9}};

RunningEngine::Setup Editor(bool editor)
{
    RunningEngine::Setup setup;
    setup.editorMode = editor;
    return setup;
}

// Chunk 3 marking kChunkCells, with a token buffer when one is given.
Bytes ImpassableChunk(const std::string& token = {})
{
    ImpassableData data;
    data.PrimeForTerrain(int(kCells), int(kCells));
    for (const auto& [x, z] : kChunkCells)
        data.SetImpassable(x, z, true);
    data.SetTokBuffer(token.data(), int(token.size()));
    BinaryWriter writer;
    data.Save(writer);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// A level of a 16 by 16 cell terrain (editor or run-time form) with kTerrainCell impassable,
// followed by a chunk 3 of the given payload.
Bytes LevelWithChunk3(const Bytes& chunk3, bool runTimeTerrain)
{
    Level made(nullptr);
    made.NewTerrain(kCells, kCells);
    made.GetEditableTerrain()->SetPassable(kTerrainCell.first, kTerrainCell.second, 2);
    BinaryWriter writer;
    EXPECT_TRUE(made.SaveToBuffer(writer, runTimeTerrain));
    writer.BeginBlock(3);
    writer.WriteBytes(chunk3.data(), chunk3.size());
    writer.EndBlock();
    made.Unload(false);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

Bytes Saved(const Level& level)
{
    BinaryWriter writer;
    EXPECT_TRUE(level.SaveToBuffer(writer));
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// The payloads of the file's chunks of that id, in file order.
std::vector<Bytes> Chunks(const Bytes& file, std::uint32_t id)
{
    std::vector<Bytes> found;
    BinaryReader reader(file.data() + 4, file.size() - 4);
    while (reader.GetRemaining() >= 8) {
        const std::uint32_t at = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        if (size > reader.GetRemaining())
            break;
        const std::uint8_t* payload = reader.GetData() + reader.Tell();
        if (at == id)
            found.emplace_back(payload, payload + size);
        reader.Seek(reader.Tell() + size);
    }
    return found;
}

std::set<Cell> ImpassableCells(const Terrain& terrain)
{
    std::set<Cell> cells;
    for (int z = 0; z < int(kCells); ++z)
        for (int x = 0; x < int(kCells); ++x)
            if (terrain.IsImpassable(x, z))
                cells.insert({x, z});
    return cells;
}

class LevelImpassable : public ::testing::TestWithParam<bool> {
protected:
    ~LevelImpassable() override
    {
        level.Unload(false);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    RunningEngine running{{}, Editor(GetParam())};
    Level level{nullptr};
};

TEST_P(LevelImpassable, TheChunksCellsReachTheTerrainAndTheEditorsPassRunsOnceAfterThem)
{
    const bool editor = GetParam();
    const Bytes file = LevelWithChunk3(ImpassableChunk(), false);
    ASSERT_TRUE(level.Load(file.data(), file.size(), false));
    ASSERT_TRUE(level.LoadRenderData());
    Terrain* terrain = level.GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(ImpassableCells(*terrain), kChunkCells) << "chunk 3 comes after the ground and wins";

    // An edit queued before post-load: the editor applies it in the post-load, once.
    terrain->AddDirtyRect(DirtyRect(2, 2, 4, 4));
    ASSERT_TRUE(level.PostLoad(false));
    EXPECT_EQ(terrain->GetDirtyRects().GetNumRects(), editor ? 0 : 1);
    EXPECT_EQ(ImpassableCells(*terrain), kChunkCells) << "the editor's pass keeps the cells";

    // The terrain chunk holds the cells from now on: a save has no chunk 3 and loads the same.
    const Bytes saved = Saved(level);
    EXPECT_TRUE(Chunks(saved, 3).empty());
    Level again(nullptr);
    ASSERT_TRUE(again.Load(saved.data(), saved.size(), false));
    ASSERT_NE(again.GetEditableTerrain(), nullptr);
    EXPECT_EQ(ImpassableCells(*again.GetEditableTerrain()), kChunkCells);
    again.Unload(false);
}

TEST_P(LevelImpassable, AChunkWithPathLayerBytesIsSavedWithTheTerrainsCellsAsTheyAreNow)
{
    const Bytes file = LevelWithChunk3(ImpassableChunk("token"), false);
    ASSERT_TRUE(level.Load(file.data(), file.size(), false));
    Terrain* terrain = level.GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    terrain->SetPassable(3, 4, 1);
    terrain->SetPassable(1, 1, 2);
    std::set<Cell> edited = kChunkCells;
    edited.erase({3, 4});
    edited.insert({1, 1});
    ASSERT_EQ(ImpassableCells(*terrain), edited);

    const Bytes saved = Saved(level);
    const std::vector<Bytes> chunks = Chunks(saved, 3);
    ASSERT_EQ(chunks.size(), 1u);
    ImpassableData written;
    BinaryReader reader(chunks[0].data(), chunks[0].size());
    ASSERT_TRUE(written.Load(reader));
    ASSERT_EQ(written.GetTokBufferLength(), 5);
    EXPECT_EQ(std::string(written.GetTokBuffer(), 5), "token");
    EXPECT_FALSE(written.GetImpassable(3, 4));
    EXPECT_TRUE(written.GetImpassable(1, 1));

    // Loading the save does not undo the edits.
    Level again(nullptr);
    ASSERT_TRUE(again.Load(saved.data(), saved.size(), false));
    ASSERT_NE(again.GetEditableTerrain(), nullptr);
    EXPECT_EQ(ImpassableCells(*again.GetEditableTerrain()), edited);
    again.Unload(false);
}

TEST_P(LevelImpassable, ADamagedChunkIsLoggedAndWrittenBackAsItCame)
{
    const Bytes good = ImpassableChunk("token");
    Bytes oldVersion = good;
    oldVersion[0] = 115;
    Bytes longFlags = good;
    longFlags[16 + 3] = 0x40; // a flag count far past the chunk
    const std::pair<const char*, Bytes> cases[] = {
        {"version 115", oldVersion},
        {"cut inside its buffers", Bytes(good.begin(), good.end() - 10)},
        {"flag count past the chunk", longFlags},
        {"empty", Bytes()},
    };
    for (const auto& [what, chunk] : cases) {
        SCOPED_TRACE(what);
        running.Engine().ClearMessages();
        const Bytes file = LevelWithChunk3(chunk, false);
        ASSERT_TRUE(level.Load(file.data(), file.size(), false)) << "the level loads on without it";
        EXPECT_TRUE(running.Engine().Logged("Level chunk 3 (impassable cells)"));
        ASSERT_NE(level.GetEditableTerrain(), nullptr);
        EXPECT_EQ(ImpassableCells(*level.GetEditableTerrain()), std::set<Cell>{kTerrainCell});
        const std::vector<Bytes> chunks = Chunks(Saved(level), 3);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0], chunk);
        level.Unload(false);
    }
}

TEST_P(LevelImpassable, WithARunTimeTerrainTheChunkIsWrittenBackAsItCame)
{
    const Bytes chunk = ImpassableChunk();
    const Bytes file = LevelWithChunk3(chunk, true);
    ASSERT_TRUE(level.Load(file.data(), file.size(), false));
    EXPECT_EQ(level.GetEditableTerrain(), nullptr);
    ASSERT_NE(level.GetTerrain(), nullptr);
    const std::vector<Bytes> chunks = Chunks(Saved(level), 3);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], chunk);
}

INSTANTIATE_TEST_SUITE_P(EditorOrGame, LevelImpassable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Editor" : "Game"; });

} // namespace
} // namespace GAME
