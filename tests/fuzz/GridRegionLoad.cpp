// Arbitrary bytes as the grid payload of a level's ground chunk, read into a grid of a region of
// its own. Reading stays within the data; a grid that loads makes its portals on post-load and
// saves a payload that loads again to the same bytes; one that does not load is left as it was.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/grid/GridRegion.h"
#include "world/regions/Region.h"

#include "support/GridFixture.h"
#include "support/RunningEngine.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint8_t> Saved(const GAME::GridRegion& grid)
{
    GAME::BinaryWriter writer;
    grid.Save(writer);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

std::vector<std::pair<std::string, std::string>> Data()
{
    using GAME::TestSupport::GridMeshPath;
    GAME::TestSupport::GridRecord doors = {{"wallPieceMidI", {GridMeshPath("door")}},
                                           {"wallPieceBaseI", {GridMeshPath("block")}},
                                           {"feature", {GridMeshPath("door"), GridMeshPath("plain")}}};
    return GAME::TestSupport::GridData({{"records/underground/crypt/crypt.dbr", doors}, {"records/grid/doors.dbr", doors}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Larger payloads only make larger grids, which walk the same code far more slowly (each cell
    // loads its meshes and may make a portal).
    if (size > 2048)
        return 0;
    // Kept for the whole run and destroyed at exit, which takes its temporary folder with it.
    static GAME::TestSupport::RunningEngine running(Data());
    {
        GAME::Region region(GAME::ABBox(GAME::Vec3(), GAME::Vec3(100, 100, 100)));
        GAME::GridRegion grid(&region);
        grid.Resize(1, 1, 1);
        const std::vector<std::uint8_t> before = Saved(grid);
        GAME::BinaryReader reader(data, size);
        if (grid.Load(reader)) {
            if (reader.Tell() > size)
                std::abort();
            grid.PostLoad();
            const std::vector<std::uint8_t> first = Saved(grid);
            GAME::Region other(GAME::ABBox(GAME::Vec3(), GAME::Vec3(100, 100, 100)));
            GAME::GridRegion again(&other);
            GAME::BinaryReader saved(first.data(), first.size());
            if (!again.Load(saved))
                std::abort();
            again.PostLoad();
            if (Saved(again) != first || other.GetNumPortals() != region.GetNumPortals())
                std::abort(); // what the grid writes, it reads back whole
        } else if (Saved(grid) != before) {
            std::abort(); // a failed load leaves the grid as it was
        }
    }
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    running.Engine().ClearMessages();
    return 0;
}
