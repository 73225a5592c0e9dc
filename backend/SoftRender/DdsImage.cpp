/*
 * Parses uncompressed DDS textures into levels of 32-bit pixels. ReadHeader checks the 128-byte
 * header and picks the pixel layout, and ChainBytes sizes the whole level chain from it.
 * GetFileLength and Read both run these first, so Read touches pixel bytes only after the chain is
 * known to fit in the buffer.
 */
#include "DdsImage.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

constexpr std::uint32_t kHeaderBytes = 124;
constexpr std::uint32_t kPixelFormatBytes = 32;
constexpr std::uint32_t kPixelFormatAlpha = 0x1;
constexpr std::uint32_t kPixelFormatRgb = 0x40;
constexpr std::uint32_t kPixelFormatLuminance = 0x20000;
constexpr std::uint32_t kPixelFormatFourCc = 0x4;

std::uint32_t Read32(const std::uint8_t* bytes, std::size_t offset)
{
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 | std::uint32_t(bytes[offset + 2]) << 16 |
           std::uint32_t(bytes[offset + 3]) << 24;
}

// Counts the halvings of the larger side down to 1, plus one: 256 by 64 runs through 256, 128,
// ..., 2, so the result is 9.
int MaxLevels(int width, int height)
{
    int levels = 1;
    for (int size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

} // namespace

bool DdsImage::ReadHeader(const std::uint8_t* bytes, std::size_t size, Header& header, std::string& error)
{
    // Every later fixed offset, up to the alpha mask at 104, lies within the first kHeaderSize
    // bytes, so this one check covers all reads in this function.
    if (size < kHeaderSize || std::memcmp(bytes, "DDS ", 4) != 0) {
        error = "not a DDS file";
        return false;
    }
    if (Read32(bytes, 4) != kHeaderBytes || Read32(bytes, 76) != kPixelFormatBytes) {
        error = "bad DDS header size";
        return false;
    }
    const std::uint32_t height = Read32(bytes, 12);
    const std::uint32_t width = Read32(bytes, 16);
    if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize) {
        error = "bad DDS size";
        return false;
    }
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);

    // A stored count of 0 is taken as one level.
    const std::uint32_t levels = std::max<std::uint32_t>(Read32(bytes, 28), 1);
    if (levels > static_cast<std::uint32_t>(MaxLevels(header.width, header.height))) {
        error = "bad DDS level count";
        return false;
    }
    header.levels = static_cast<int>(levels);

    const std::uint32_t flags = Read32(bytes, 80);
    const std::uint32_t bits = Read32(bytes, 88);
    const std::uint32_t red = Read32(bytes, 92);
    const std::uint32_t green = Read32(bytes, 96);
    const std::uint32_t blue = Read32(bytes, 100);
    const std::uint32_t alpha = Read32(bytes, 104);
    if ((flags & kPixelFormatFourCc) != 0) {
        error = "compressed DDS data is not supported";
        return false;
    }
    // Only blue, green, red (then alpha) byte order in memory is accepted; 32-bit data without
    // both the alpha flag and the alpha mask is made opaque by Read.
    if ((flags & kPixelFormatRgb) != 0 && (bits == 32 || bits == 24) && red == 0x00FF0000 && green == 0x0000FF00 &&
        blue == 0x000000FF) {
        header.bytesPerPixel = static_cast<int>(bits / 8);
        header.hasAlpha = bits == 32 && (flags & kPixelFormatAlpha) != 0 && alpha == 0xFF000000;
        return true;
    }
    // hasAlpha is left as in the caller's Header, which is false for the fresh ones both callers
    // pass.
    if ((flags & kPixelFormatLuminance) != 0 && bits == 8) {
        header.bytesPerPixel = 1;
        return true;
    }
    error = "DDS pixel format not supported";
    return false;
}

// Sums each level while halving both sides down to 1: a 4 by 2, 4-byte, 3-level chain is 32 + 8 +
// 4 = 44 bytes. 64-bit sums keep the largest allowed sizes from overflowing.
std::uint64_t DdsImage::ChainBytes(const Header& header)
{
    std::uint64_t total = 0;
    int width = header.width;
    int height = header.height;
    for (int level = 0; level < header.levels; ++level) {
        total += std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(header.bytesPerPixel);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return total;
}

std::uint64_t DdsImage::GetFileLength(const void* data, std::size_t size)
{
    Header header;
    std::string error;
    // Only the header must be present; for the 44-byte chain above this returns 172.
    if (data == nullptr || !ReadHeader(static_cast<const std::uint8_t*>(data), size, header, error))
        return 0;
    return kHeaderSize + ChainBytes(header);
}

bool DdsImage::Read(const void* data, std::size_t size, int reduction)
{
    // Cleared first so that a failed read leaves nothing from an earlier one.
    levels_.clear();
    error_.clear();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Header header;
    if (bytes == nullptr || !ReadHeader(bytes, size, header, error_))
        return false;
    // ReadHeader has already ensured size >= kHeaderSize, so this subtraction cannot wrap.
    if (ChainBytes(header) > size - kHeaderSize) {
        error_ = "DDS data is truncated";
        return false;
    }

    // The clamp keeps at least the smallest level: with 3 levels, a reduction of 5 keeps only
    // level 2, and a negative one keeps all three.
    const int skipped = std::clamp(reduction, 0, header.levels - 1);
    std::size_t offset = kHeaderSize;
    int width = header.width;
    int height = header.height;
    for (int level = 0; level < header.levels; ++level) {
        const std::size_t count = std::size_t(width) * std::size_t(height);
        if (level >= skipped) {
            Level out;
            out.width = width;
            out.height = height;
            out.pixels.resize(count);
            const std::uint8_t* in = bytes + offset;
            for (std::size_t i = 0; i < count; ++i, in += header.bytesPerPixel) {
                switch (header.bytesPerPixel) {
                case 4:
                    // Little-endian bytes blue, green, red, alpha become 0xAARRGGBB; alpha is
                    // forced to 0xFF when the header has none.
                    out.pixels[i] = Read32(in, 0) | (header.hasAlpha ? 0u : 0xFF000000u);
                    break;
                case 3:
                    out.pixels[i] = 0xFF000000u | Pixel(in[2]) << 16 | Pixel(in[1]) << 8 | Pixel(in[0]);
                    break;
                default:
                    // Multiplying by 0x010101 copies the grey value into red, green and blue.
                    out.pixels[i] = 0xFF000000u | Pixel(in[0]) * 0x010101u;
                    break;
                }
            }
            levels_.push_back(std::move(out));
        }
        // Skipped levels still advance the offset and halve the size, so that later levels are
        // found.
        offset += count * std::size_t(header.bytesPerPixel);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return true;
}

} // namespace GAME
