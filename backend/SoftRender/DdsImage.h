#pragma once

#include "graphics/device/RenderTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// The texture image files the back end reads: DDS files with a 128-byte header and uncompressed
// levels, the largest first: 32-bit ARGB or XRGB, 24-bit RGB, or 8-bit luminance. Every size and
// level count is checked against the bytes present before anything is read.
class DdsImage {
public:
    static constexpr std::size_t kHeaderSize = 128;
    static constexpr int kMaxSize = 16384;

    struct Level {
        int width = 0;
        int height = 0;
        std::vector<Pixel> pixels;
    };

    // The bytes the whole file takes according to its header (header and every level); 0 when
    // the header is not one this reader takes. Needs only the header.
    static std::uint64_t GetFileLength(const void* data, std::size_t size);

    // Reads the file, leaving out the `reduction` largest levels (the smallest level stays).
    // False with a reason for bad or unsupported data.
    bool Read(const void* data, std::size_t size, int reduction);

    const std::vector<Level>& GetLevels() const { return levels_; }
    const std::string& GetError() const { return error_; }

private:
    struct Header {
        int width = 0;
        int height = 0;
        int levels = 0;
        int bytesPerPixel = 0;
        bool hasAlpha = false;
    };

    static bool ReadHeader(const std::uint8_t* bytes, std::size_t size, Header& header, std::string& error);
    static std::uint64_t ChainBytes(const Header& header);

    std::vector<Level> levels_;
    std::string error_;
};

} // namespace GAME
