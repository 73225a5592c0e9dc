// Arbitrary bytes as a fog-of-war file. A file that is taken is a whole grid; one that is not
// leaves the fog as it was.
#include "world/regions/FogOfWar.h"

#include "support/TempFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Removed at exit with what the run wrote into it.
    static const GAME::TestSupport::TempFolder folder;
    const std::string path = folder.Write("fuzz.fow", std::string(reinterpret_cast<const char*>(data), size));
    GAME::FogOfWar fog;
    fog.Initialize(64, 64);
    if (fog.Read(path)) {
        if (!fog.HasGrid() || fog.GetWidth() < 16 || fog.GetHeight() > 512)
            std::abort();
        fog.AddVisibility({10, 0, 10}, 0);
    } else if (fog.GetWidth() != 64) {
        std::abort();
    }
    fog.IsInFog({1, 0, 1});
    return 0;
}
