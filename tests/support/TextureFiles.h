#pragma once

#include "graphics/device/RenderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// Texture files written byte by byte from their layouts, so tests can also break them.

// A DDS image of 32-bit pixels (0xAARRGGBB), the given levels following the first, each half the
// size of the one before; smaller levels are filled with `levelFill` plus the level number.
std::string MakeDds(int width, int height, const std::vector<Pixel>& pixels, int levels = 1,
                    Pixel levelFill = 0xFF000000u);
// A DDS image of one colour.
std::string MakeSolidDds(int width, int height, Pixel colour, int levels = 1);
// A texture file: "TEX", version 1, the frame rate, then each frame as length and bytes.
std::string MakeTextureFile(std::int32_t frameRate, const std::vector<std::string>& frames);

void Put32(std::string& bytes, std::uint32_t value);

} // namespace GAME::TestSupport
