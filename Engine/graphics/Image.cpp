/*
 * Image holds one packed, top-first pixel buffer whose size follows width, height and the format's
 * bytes per pixel. Create allocates it and Destroy resets to empty; copying and loading go through
 * Create. Load decodes through DevIL under a process-wide lock, the path overload first reading
 * the whole file into memory. ChangeFormat swaps in a freshly built buffer, the flips work in
 * place, and WriteTGA streams rows through a BinaryWriter.
 */
#include "graphics/Image.h"

#include "data/streams/BinaryWriter.h"

#include <IL/il.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace GAME {

namespace {

// DevIL keeps global state (the bound image, the last error), so every use of it holds this lock.
std::mutex& DevIlLock()
{
    static std::mutex lock;
    return lock;
}

// Several DevIL codes collapse into one: file-value and header errors both become ERROR_BAD_FILE,
// and any code not listed becomes ERROR_OTHER.
Image::Error MapDevIlError(ILenum error)
{
    switch (error) {
    case IL_NO_ERROR:
        return Image::ERROR_NONE;
    case IL_OUT_OF_MEMORY:
        return Image::ERROR_OUT_OF_MEMORY;
    case IL_FORMAT_NOT_SUPPORTED:
        return Image::ERROR_FORMAT_NOT_SUPPORTED;
    case IL_ILLEGAL_FILE_VALUE:
    case IL_INVALID_FILE_HEADER:
        return Image::ERROR_BAD_FILE;
    case IL_COULD_NOT_OPEN_FILE:
        return Image::ERROR_COULD_NOT_OPEN;
    case IL_FILE_READ_ERROR:
        return Image::ERROR_READ;
    default:
        return Image::ERROR_OTHER;
    }
}

// The first error DevIL reports, its queue emptied.
Image::Error TakeDevIlError()
{
    // An empty queue yields ERROR_OTHER rather than ERROR_NONE, so a failed DevIL call never reads
    // as success; the loop drains the rest so the next call starts clean.
    const ILenum first = ilGetError();
    while (ilGetError() != IL_NO_ERROR) {
    }
    return first == IL_NO_ERROR ? Image::ERROR_OTHER : MapDevIlError(first);
}

} // namespace

Image::Image(const Image& other)
{
    *this = other;
}

Image& Image::operator=(const Image& other)
{
    // The self check matters because Create destroys this image first, which would free the very
    // pixels it copies from. If Create fails, the target is left empty.
    if (this != &other) {
        if (other.pixels_ == nullptr)
            Destroy();
        else
            Create(other.width_, other.height_, other.format_, other.pixels_.get());
    }
    return *this;
}

unsigned int Image::BitsPerPixel(Format format)
{
    switch (format) {
    case FORMAT_RGB:
        return 24;
    case FORMAT_RGBA:
        return 32;
    case FORMAT_LUMINANCE:
        return 8;
    default:
        return 0;
    }
}

void Image::Destroy()
{
    pixels_.reset();
    width_ = 0;
    height_ = 0;
    format_ = FORMAT_NONE;
}

bool Image::Create(unsigned int width, unsigned int height, Format format, const void* pixels)
{
    Destroy();
    // Computed in 64 bits so large sides cannot wrap: 70000 by 70000 RGBA is 19.6e9 bytes, past 32
    // bits. Sizes above ptrdiff_t's maximum are refused.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * (BitsPerPixel(format) / 8);
    if (bytes > std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max()))
        return false;
    // nothrow new gives null instead of throwing, and the trailing () zero-fills the buffer. A
    // zero side gives a zero-length buffer that still counts as created.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bytes]());
    if (buffer == nullptr)
        return false;
    if (pixels != nullptr && bytes > 0)
        std::memcpy(buffer.get(), pixels, bytes);
    pixels_ = std::move(buffer);
    width_ = width;
    height_ = height;
    format_ = format;
    return true;
}

Image::Error Image::Load(const void* data, unsigned int size, Format format)
{
    Destroy();
    if (data == nullptr || size == 0)
        return ERROR_BAD_FILE;

    // The lock covers initialisation, decoding and copying, since DevIL's bound image and error
    // queue are shared by every caller.
    std::lock_guard lock(DevIlLock());
    static std::once_flag started;
    std::call_once(started, [] {
        ilInit();
        // An upper-left origin makes DevIL hand rows top first, the order this buffer keeps.
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    });
    while (ilGetError() != IL_NO_ERROR) {
    }

    ILuint name = 0;
    ilGenImages(1, &name);
    ilBindImage(name);
    Error result = ERROR_NONE;
    if (!ilLoadL(IL_TYPE_UNKNOWN, data, size)) {
        result = TakeDevIlError();
    } else {
        const ILint width = ilGetInteger(IL_IMAGE_WIDTH);
        const ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
        const ILint bits = ilGetInteger(IL_IMAGE_BITS_PER_PIXEL);
        // With no format asked, the file's depth picks one: 32 bits or more gives RGBA, 24 to 31
        // RGB, and anything less luminance.
        if (format == FORMAT_NONE)
            format = bits >= 32 ? FORMAT_RGBA : bits >= 24 ? FORMAT_RGB : FORMAT_LUMINANCE;
        // ilCopyPixels converts into this layout as 8-bit channels, so the buffer matches the
        // chosen format whatever the file stored.
        const ILenum layout = format == FORMAT_RGBA ? IL_RGBA : format == FORMAT_RGB ? IL_RGB : IL_LUMINANCE;
        if (width <= 0 || height <= 0 || BitsPerPixel(format) == 0) {
            result = ERROR_BAD_FILE;
        } else if (!Create(static_cast<unsigned int>(width), static_cast<unsigned int>(height), format, nullptr)) {
            result = ERROR_OUT_OF_MEMORY;
        } else if (ilCopyPixels(0, 0, 0, static_cast<ILuint>(width), static_cast<ILuint>(height), 1, layout,
                                IL_UNSIGNED_BYTE, pixels_.get()) == 0) {
            result = TakeDevIlError();
            if (result == ERROR_NONE)
                result = ERROR_OTHER;
            Destroy();
        }
    }
    ilDeleteImages(1, &name);
    return result;
}

Image::Error Image::Load(const char* path, Format format)
{
    Destroy();
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return ERROR_COULD_NOT_OPEN;
    std::vector<std::uint8_t> bytes;
    // Read in 64 KiB pieces because the size is not asked in advance. The total is capped at the
    // unsigned int range, since the in-memory Load takes its size as unsigned int.
    std::uint8_t chunk[65536];
    bool failed = false;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        // fread returns 0 both at end of file and on error; ferror below tells them apart, so a
        // failed read reports ERROR_READ instead of decoding a truncated file.
        if (got == 0)
            break;
        if (bytes.size() + got > std::numeric_limits<unsigned int>::max()) {
            failed = true;
            break;
        }
        try {
            bytes.insert(bytes.end(), chunk, chunk + got);
        } catch (const std::bad_alloc&) {
            std::fclose(file);
            return ERROR_OUT_OF_MEMORY;
        }
    }
    failed = failed || std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return ERROR_READ;
    return Load(bytes.data(), static_cast<unsigned int>(bytes.size()), format);
}

bool Image::ChangeFormat(Format format)
{
    if (format == format_)
        return true;
    const std::size_t count = std::size_t(width_) * height_;
    if (format == FORMAT_LUMINANCE && (format_ == FORMAT_RGB || format_ == FORMAT_RGBA)) {
        const std::size_t step = BitsPerPixel(format_) / 8;
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[count]);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* in = pixels_.get() + i * step;
            // Weights 0.3, 0.59 and 0.11 on red, green and blue, with any alpha dropped. For
            // example, (200, 100, 50) gives 60 + 59 + 5.5 = 124.5, truncated to 124.
            out[i] = static_cast<std::uint8_t>(0.3 * in[0] + 0.59 * in[1] + 0.11 * in[2]);
        }
        pixels_ = std::move(out);
        format_ = format;
        return true;
    }
    if (format == FORMAT_RGB && (format_ == FORMAT_RGBA || format_ == FORMAT_LUMINANCE)) {
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[count * 3]);
        for (std::size_t i = 0; i < count; ++i) {
            // RGBA drops its alpha byte; luminance repeats its one byte into all three channels.
            if (format_ == FORMAT_RGBA)
                std::memcpy(out.get() + i * 3, pixels_.get() + i * 4, 3);
            else
                std::memset(out.get() + i * 3, pixels_[i], 3);
        }
        pixels_ = std::move(out);
        format_ = format;
        return true;
    }
    return false;
}

void Image::FlipHorizontally()
{
    const std::size_t step = GetBitsPerPixel() / 8;
    for (unsigned int y = 0; y < height_ && step > 0; ++y) {
        std::uint8_t* row = pixels_.get() + std::size_t(y) * GetPitch();
        // Pixels swap from both ends toward the middle: width 5 swaps 0 with 4 and 1 with 3,
        // leaving 2 in place.
        for (unsigned int left = 0, right = width_ - 1; left < right; ++left, --right)
            std::swap_ranges(row + left * step, row + (left + 1) * step, row + right * step);
    }
}

void Image::FlipVertically()
{
    const std::size_t pitch = GetPitch();
    for (unsigned int top = 0, bottom = height_ - 1; height_ > 0 && top < bottom; ++top, --bottom)
        std::swap_ranges(pixels_.get() + top * pitch, pixels_.get() + (top + 1) * pitch, pixels_.get() + bottom * pitch);
}

void Image::FlipDiagonally()
{
    const std::size_t step = GetBitsPerPixel() / 8;
    if (width_ != height_ || step == 0)
        return;
    const std::size_t pitch = GetPitch();
    for (unsigned int y = 0; y < height_; ++y) {
        // Only the part above the diagonal is walked, with x starting past y, so each pair is
        // swapped once; visiting every pixel would swap each pair back.
        for (unsigned int x = y + 1; x < width_; ++x)
            std::swap_ranges(pixels_.get() + y * pitch + x * step, pixels_.get() + y * pitch + (x + 1) * step,
                             pixels_.get() + x * pitch + y * step);
    }
}

bool Image::WriteTGA(BinaryWriter& writer) const
{
    if ((format_ != FORMAT_RGB && format_ != FORMAT_RGBA) || width_ > 0xFFFF || height_ > 0xFFFF)
        return false;
    const unsigned int step = GetBitsPerPixel() / 8;
    writer.WriteUInt8(0); // no image id
    writer.WriteUInt8(0); // no colour map
    writer.WriteUInt8(2); // uncompressed true colour
    writer.WriteUInt16(0);
    writer.WriteUInt16(0);
    writer.WriteUInt8(0);
    writer.WriteUInt16(0); // origin
    writer.WriteUInt16(0);
    writer.WriteUInt16(static_cast<std::uint16_t>(width_));
    writer.WriteUInt16(static_cast<std::uint16_t>(height_));
    writer.WriteUInt8(static_cast<std::uint8_t>(GetBitsPerPixel()));
    writer.WriteUInt8(0); // the bottom row comes first

    std::vector<std::uint8_t> row(std::size_t(width_) * step);
    // Rows go out from the last one up, because descriptor 0 means a bottom-left origin while the
    // buffer stores the top row first.
    for (unsigned int y = height_; y-- > 0;) {
        const std::uint8_t* in = pixels_.get() + std::size_t(y) * GetPitch();
        for (unsigned int x = 0; x < width_; ++x) {
            std::uint8_t* out = row.data() + std::size_t(x) * step;
            // TGA stores blue, green, red and then alpha, so red and blue trade places.
            out[0] = in[x * step + 2];
            out[1] = in[x * step + 1];
            out[2] = in[x * step];
            if (step == 4)
                out[3] = in[x * step + 3];
        }
        writer.WriteBytes(row.data(), row.size());
    }
    // Single writes are not checked; the writer's failure state covers them all at the end.
    return !writer.HasFailed();
}

} // namespace GAME
