/*
 * Tests Image: creating images from raw pixels, writing uncompressed TGA into a BinaryWriter,
 * converting between RGB, RGBA and luminance, flipping, copying, and loading back from memory or
 * from a file. Expected bytes are compared as std::string so that zero bytes count. The round-trip
 * test decodes its own TGA output, which ties the writer and the loader together. The failure
 * tests check that an image which fails to load is left empty and that each error code is
 * reported.
 */
#include "graphics/Image.h"

#include "data/streams/BinaryWriter.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// Copies exactly GetSize() bytes, embedded zeros included, so EXPECT_EQ compares the whole output
// byte for byte.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

TEST(Image, WritesUncompressedTgaBottomRowFirstInBlueGreenRedOrder)
{
    const std::uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    Image image;
    // Six bytes make two RGB pixels in one row. The test expects them in blue-green-red order
    // after an 18-byte header.
    ASSERT_TRUE(image.Create(2, 1, Image::FORMAT_RGB, pixels));
    BinaryWriter writer;
    ASSERT_TRUE(image.WriteTGA(writer));
    const std::string expected =
        std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\0", 18) + std::string("\x1E\x14\x0A\x3C\x32\x28", 6);
    EXPECT_EQ(Bytes(writer), expected);

    // Two rows of RGBA: the lower row is written first, alpha last.
    const std::uint8_t tall[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(image.Create(1, 2, Image::FORMAT_RGBA, tall));
    BinaryWriter second;
    ASSERT_TRUE(image.WriteTGA(second));
    // Comparison starts at byte 12 of the header. In the pixel part, the lower row 5,6,7,8 comes
    // first as 7,6,5,8, then the upper row 1,2,3,4 as 3,2,1,4.
    EXPECT_EQ(Bytes(second).substr(12), std::string("\1\0\2\0\x20\0", 6) + std::string("\7\6\5\x8\3\2\1\4", 8));
}

TEST(Image, RefusesTgaOfLuminanceAndOfSidesPastSixteenBits)
{
    Image image;
    BinaryWriter writer;
    // Create accepts null pixels here, so these cases test only WriteTGA's refusals.
    ASSERT_TRUE(image.Create(2, 2, Image::FORMAT_LUMINANCE, nullptr));
    EXPECT_FALSE(image.WriteTGA(writer));
    // A width of 65536 does not fit in 16 bits, so the write is refused. The size check below
    // shows that neither refused write left any bytes behind.
    ASSERT_TRUE(image.Create(65536, 1, Image::FORMAT_RGB, nullptr));
    EXPECT_FALSE(image.WriteTGA(writer));
    EXPECT_EQ(writer.GetSize(), 0u);
}

TEST(Image, ChangesFormats)
{
    struct Case {
        Image::Format from;
        std::vector<std::uint8_t> pixel;
        Image::Format to;
        bool result;
        std::vector<std::uint8_t> expected;
    };
    // Each case starts from one pixel. RGB to RGBA is refused and leaves the bytes as they were. A
    // conversion to the same format returns true and changes nothing. Luminance to RGB copies the
    // one value into all three channels.
    const Case cases[] = {
        {Image::FORMAT_RGBA, {255, 0, 0, 255}, Image::FORMAT_LUMINANCE, true, {76}},
        {Image::FORMAT_RGB, {0, 255, 0}, Image::FORMAT_LUMINANCE, true, {150}},
        {Image::FORMAT_RGBA, {1, 2, 3, 4}, Image::FORMAT_RGB, true, {1, 2, 3}},
        {Image::FORMAT_LUMINANCE, {9}, Image::FORMAT_RGB, true, {9, 9, 9}},
        {Image::FORMAT_RGB, {1, 2, 3}, Image::FORMAT_RGBA, false, {1, 2, 3}},
        {Image::FORMAT_RGB, {1, 2, 3}, Image::FORMAT_RGB, true, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.Create(1, 1, c.from, c.pixel.data()));
        EXPECT_EQ(image.ChangeFormat(c.to), c.result);
        const std::vector<std::uint8_t> got(image.GetBuffer(), image.GetBuffer() + image.GetBitsPerPixel() / 8);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Image, FlipsAndCopies)
{
    const std::uint8_t pixels[] = {1, 2, 3, 4}; // 2 by 2 luminance: 1 2 / 3 4
    Image image;
    ASSERT_TRUE(image.Create(2, 2, Image::FORMAT_LUMINANCE, pixels));
    // With rows 1 2 / 3 4, a horizontal flip gives 2 1 / 4 3, a vertical flip then gives 4 3 / 2
    // 1, and a diagonal flip swaps rows and columns to give 4 2 / 3 1.
    image.FlipHorizontally();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.GetBuffer()), 4), std::string("\2\1\4\3", 4));
    image.FlipVertically();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.GetBuffer()), 4), std::string("\4\3\2\1", 4));
    image.FlipDiagonally();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.GetBuffer()), 4), std::string("\4\2\3\1", 4));

    // Changing the copy's buffer leaves the original's first byte at 4, so copying gives each
    // image its own pixels.
    Image copy = image;
    copy.GetBuffer()[0] = 99;
    EXPECT_EQ(image.GetBuffer()[0], 4);
    ASSERT_TRUE(image.Create(2, 1, Image::FORMAT_LUMINANCE, pixels));
    image.FlipDiagonally(); // not square: unchanged
    EXPECT_EQ(image.GetBuffer()[0], 1);
}

TEST(Image, TgaWrittenIsDecodedBackWithTheSamePixels)
{
    std::vector<std::uint8_t> pixels(3 * 2 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 10);
    Image image;
    ASSERT_TRUE(image.Create(3, 2, Image::FORMAT_RGBA, pixels.data()));
    BinaryWriter writer;
    ASSERT_TRUE(image.WriteTGA(writer));

    Image decoded;
    ASSERT_EQ(decoded.Load(writer.GetBuffer(), static_cast<unsigned int>(writer.GetSize()), Image::FORMAT_NONE),
              Image::ERROR_NONE);
    EXPECT_EQ(decoded.GetWidth(), 3u);
    EXPECT_EQ(decoded.GetHeight(), 2u);
    ASSERT_EQ(decoded.GetFormat(), Image::FORMAT_RGBA);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.GetBuffer(), decoded.GetBuffer() + pixels.size()), pixels);

    ASSERT_EQ(decoded.Load(writer.GetBuffer(), static_cast<unsigned int>(writer.GetSize()), Image::FORMAT_RGB),
              Image::ERROR_NONE);
    // Loading as RGB drops alpha, so the second pixel starts at byte 3 and holds the original byte
    // 4, which is 40.
    EXPECT_EQ(decoded.GetBuffer()[3], 40);

    TestSupport::TempFolder folder;
    const std::string path = folder.Write("picture.tga", Bytes(writer));
    ASSERT_EQ(decoded.Load(path.c_str(), Image::FORMAT_LUMINANCE), Image::ERROR_NONE);
    EXPECT_EQ(decoded.GetBitsPerPixel(), 8u);
}

TEST(Image, ReportsBadDataAndMissingFiles)
{
    Image image;
    const std::string junk = "this is not a picture of anything at all";
    const Image::Error error = image.Load(junk.data(), static_cast<unsigned int>(junk.size()), Image::FORMAT_NONE);
    EXPECT_NE(error, Image::ERROR_NONE);
    // A failed load leaves no buffer and zero width, rather than leftovers from the attempt.
    EXPECT_EQ(image.GetBuffer(), nullptr);
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(image.Load("/nonexistent/folder/picture.tga", Image::FORMAT_NONE), Image::ERROR_COULD_NOT_OPEN);
    EXPECT_EQ(image.Load(nullptr, 0, Image::FORMAT_NONE), Image::ERROR_BAD_FILE);
}

} // namespace
} // namespace GAME
