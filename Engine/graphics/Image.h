#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <memory>

namespace GAME {

class BinaryWriter;

// A picture in memory: width by height pixels of one format, rows from the top, packed without
// gaps. Decodes image files through DevIL, converts between its formats, flips, and writes
// uncompressed TGA. An Image belongs to one thread at a time; decoding may run on any thread.
class GAME_API Image {
public:
    enum Format : int {
        FORMAT_NONE = 0,      // to Load: take the file's own layout
        FORMAT_RGB = 1,       // 24 bits: red, green, blue
        FORMAT_RGBA = 2,      // 32 bits: red, green, blue, alpha
        FORMAT_LUMINANCE = 3, // 8 bits
    };

    enum Error : int {
        ERROR_NONE = 0,
        ERROR_OUT_OF_MEMORY = 1,
        ERROR_FORMAT_NOT_SUPPORTED = 2,
        ERROR_BAD_FILE = 3,
        ERROR_COULD_NOT_OPEN = 4,
        ERROR_READ = 5,
        ERROR_OTHER = 6,
    };

    Image() = default;
    virtual ~Image() = default;
    Image(const Image& other);
    Image& operator=(const Image& other);

    void Destroy();
    // Replaces the pixels by a buffer of that size, copied from `pixels` when given (otherwise
    // left zero). False, leaving the image empty, when the size cannot be held.
    bool Create(unsigned int width, unsigned int height, Format format, const void* pixels);

    unsigned int GetWidth() const { return width_; }
    unsigned int GetHeight() const { return height_; }
    Format GetFormat() const { return format_; }
    unsigned int GetBitsPerPixel() const { return BitsPerPixel(format_); }
    std::uint8_t* GetBuffer() { return pixels_.get(); }
    const std::uint8_t* GetBuffer() const { return pixels_.get(); }
    unsigned int GetPitch() const { return GetBitsPerPixel() / 8 * width_; }

    // Decodes an image file held in memory into `format` (FORMAT_NONE: the file's own layout).
    Error Load(const void* data, unsigned int size, Format format);
    // Reads a whole file and decodes it.
    Error Load(const char* path, Format format);

    // Converts RGB or RGBA to luminance, or RGBA or luminance to RGB. True when the image has the
    // asked format afterwards; other conversions change nothing.
    bool ChangeFormat(Format format);
    void FlipHorizontally();
    void FlipVertically();
    // Transposes a square image; does nothing to another.
    void FlipDiagonally();

    // Writes an uncompressed TGA (RGB or RGBA only, sides up to 65535). False for other formats.
    bool WriteTGA(BinaryWriter& writer) const;

    static unsigned int BitsPerPixel(Format format);

private:
    unsigned int width_ = 0;
    unsigned int height_ = 0;
    Format format_ = FORMAT_NONE;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

} // namespace GAME
