// Arbitrary bytes as an interface-skin description: reading never reads past the text, every area
// it keeps has a name, and a failed read says why.
#include "graphics/skins/InterfaceSkinReader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<GAME::InterfaceSkinReader::AreaText> areas;
    std::string error;
    const bool read =
        GAME::InterfaceSkinReader::Read(std::string_view(reinterpret_cast<const char*>(data), size), areas, error);
    if (read != error.empty())
        std::abort();
    for (const GAME::InterfaceSkinReader::AreaText& area : areas) {
        if (area.name.empty())
            std::abort();
    }
    GAME::InterfaceSkinReader::ReadRegion(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
