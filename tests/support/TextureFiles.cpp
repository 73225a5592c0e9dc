/*
 * Writes texture files as raw byte strings, every 32-bit field through Put32. MakeDds lays down
 * the DDS magic, header and pixel format, then the given pixels and generated smaller levels;
 * MakeTextureFile wraps frame blobs in the "TEX" layout.
 */
#include "support/TextureFiles.h"

#include <algorithm>

namespace GAME::TestSupport {

void Put32(std::string& bytes, std::uint32_t value)
{
    // Low byte first: 0x11223344 appends 44, 33, 22, 11.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string MakeDds(int width, int height, const std::vector<Pixel>& pixels, int levels, Pixel levelFill)
{
    std::string bytes = "DDS ";
    Put32(bytes, 124);
    Put32(bytes, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    Put32(bytes, static_cast<std::uint32_t>(height));
    Put32(bytes, static_cast<std::uint32_t>(width));
    Put32(bytes, static_cast<std::uint32_t>(width * 4));
    Put32(bytes, 0);
    Put32(bytes, static_cast<std::uint32_t>(levels));
    bytes.append(44, '\0');
    Put32(bytes, 32);   // pixel format size
    Put32(bytes, 0x41); // RGB with alpha
    Put32(bytes, 0);
    Put32(bytes, 32);
    Put32(bytes, 0x00FF0000);
    Put32(bytes, 0x0000FF00);
    Put32(bytes, 0x000000FF);
    Put32(bytes, 0xFF000000);
    Put32(bytes, levels > 1 ? 0x401008 : 0x1000);
    bytes.append(16, '\0');
    // Written as given and not checked against width times height, so tests can make short or long
    // pixel data.
    for (const Pixel pixel : pixels)
        Put32(bytes, pixel);
    int w = width;
    int h = height;
    for (int level = 1; level < levels; ++level) {
        // Each level halves both sides but never below 1: 5x3 with three levels gives 2x1 then
        // 1x1, filled with levelFill+1 and levelFill+2.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        for (int i = 0; i < w * h; ++i)
            Put32(bytes, levelFill + static_cast<Pixel>(level));
    }
    return bytes;
}

std::string MakeSolidDds(int width, int height, Pixel colour, int levels)
{
    // Multiplied as size_t so that large sides do not overflow int.
    return MakeDds(width, height, std::vector<Pixel>(std::size_t(width) * std::size_t(height), colour), levels);
}

std::string MakeTextureFile(std::int32_t frameRate, const std::vector<std::string>& frames)
{
    std::string bytes = "TEX";
    bytes.push_back('\x01');
    Put32(bytes, static_cast<std::uint32_t>(frameRate));
    for (const std::string& frame : frames) {
        Put32(bytes, static_cast<std::uint32_t>(frame.size()));
        bytes += frame;
    }
    return bytes;
}

} // namespace GAME::TestSupport
