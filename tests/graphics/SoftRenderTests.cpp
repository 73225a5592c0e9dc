// The software back end on its own: what it draws, what its resources hold, the faults it can be
// told to show, and creation from several threads at once.
#include "graphics/RenderDevice.h"

#include "support/SoftRenderAccess.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace GAME {
namespace {

using TestSupport::MakeDds;
using TestSupport::MakeSolidDds;
using TestSupport::SoftRenderDeviceHolder;

// Read-back pixels hold alpha, red, green and blue from the top byte down, as kRed = 0xFFFF0000
// shows, and the tests compare whole pixels against these constants for exact equality.
constexpr Pixel kBlack = 0xFF000000u;
constexpr Pixel kRed = 0xFFFF0000u;
constexpr Pixel kGreen = 0xFF00FF00u;
constexpr Pixel kBlue = 0xFF0000FFu;

// Each test gets a fresh holder with a 16 by 8 primary surface, cleared to opaque black and with
// depth cleared, so no state carries over between tests.
class SoftRenderTest : public ::testing::Test {
protected:
    // A small target keeps pixel counts exact: 16 x 8 = 128 pixels in all.
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 8;

    // SetUp asserts stop the test before any pointer is used. The clear comes after the primary
    // surface exists, so every test starts from black pixels and a cleared depth buffer.
    void SetUp() override
    {
        ASSERT_NE(holder.Device(), nullptr);
        ASSERT_NE(holder.Control(), nullptr);
        primary = holder.MakePrimary(kWidth, kHeight);
        ASSERT_NE(primary, nullptr);
        device = holder.Device();
        control = holder.Control();
        device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        device->Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    }

    // Reads the whole buffer on each call, so At and Count always see the latest drawing. At reads
    // a full frame just to return one pixel.
    std::vector<Pixel> Frame() const
    {
        std::vector<Pixel> pixels(kWidth * kHeight);
        EXPECT_TRUE(device->ReadFrameBuffer(pixels.data(), kWidth, kHeight));
        return pixels;
    }
    // Pixels are stored row by row. For example, (4, 3) is index 3 x 16 + 4 = 52.
    Pixel At(int x, int y) const { return Frame()[y * kWidth + x]; }
    // The pixels of one colour in the frame.
    int Count(Pixel colour) const
    {
        int count = 0;
        // A match adds the bool as 1, and a mismatch adds 0.
        for (const Pixel pixel : Frame())
            count += pixel == colour;
        return count;
    }

    // The holder owns the device. device, control and primary are raw pointers taken from it and
    // stay valid only while it lives.
    SoftRenderDeviceHolder holder;
    RenderDevice* device = nullptr;
    SoftRenderControl* control = nullptr;
    RenderSurface* primary = nullptr;
};

TEST_F(SoftRenderTest, ClearAndOpaqueRectangleCoverPixelCentres)
{
    device->SetClearColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    device->Clear(RENDER_CLEAR_COLOR);
    EXPECT_EQ(Count(kBlue), kWidth * kHeight);

    // Centres at x + 0.5: a rectangle from 1.4 to 4.6 covers pixels 1 to 4.
    device->RenderRect(Rect(1.4f, 2.0f, 3.2f, 2.0f), Color(1.0f, 0.0f, 0.0f, 1.0f), 0.0f);
    // The rectangle spans y from 2.0 to 4.0, which covers the centres 2.5 and 3.5 in rows 2 and 3.
    // With columns 1 to 4, that makes 4 x 2 red pixels.
    EXPECT_EQ(Count(kRed), 4 * 2);
    EXPECT_EQ(At(1, 2), kRed);
    EXPECT_EQ(At(4, 3), kRed);
    EXPECT_EQ(At(5, 2), kBlue);
    EXPECT_EQ(At(1, 4), kBlue);
    // Only the rectangle counts as a draw call, and the clears here and in SetUp add none. The
    // rectangle is drawn as two triangles.
    EXPECT_EQ(device->GetNumDrawCalls(), 1);
    EXPECT_EQ(device->GetNumFacesRendered(), 2);
}

TEST_F(SoftRenderTest, BlendAlphaTestAndWriteMasksDecideWhatIsWritten)
{
    struct Case {
        const char* name;
        RenderBlendFactor source;
        RenderBlendFactor destination;
        RenderTestFunction alphaTest;
        float alphaReference;
        RenderWriteMode colourWrite;
        RenderWriteMode alphaWrite;
        Color colour;
        Pixel expected; // over a target of 0xFF204060
    };
    // Worked half blend with a = 128/255: red is 255a + 32(1 - a) = 143.9, which gives 0x90. Alpha
    // is 128a + 255(1 - a) = 191.25, which gives 0xBF. In the additive case, blue is 127.5 + 96 =
    // 223.5, which gives 0xE0, and red saturates at 0xFF. For inverse destination colour, red is
    // 255 - 0x20 = 0xDF, and alpha is 1 - 1 = 0.
    const Case cases[] = {
        {"replace", RENDER_BLEND_ONE, RENDER_BLEND_ZERO, RENDER_TEST_ALWAYS, 0.0f, RENDER_WRITE_ENABLED,
         RENDER_WRITE_ENABLED, Color(1.0f, 0.0f, 0.0f, 0.5f), 0x80FF0000u},
        {"half alpha blend", RENDER_BLEND_SOURCE_ALPHA, RENDER_BLEND_INVERSE_SOURCE_ALPHA, RENDER_TEST_ALWAYS, 0.0f,
         RENDER_WRITE_ENABLED, RENDER_WRITE_ENABLED, Color(1.0f, 1.0f, 1.0f, 128.0f / 255.0f), 0xBF90A0B0u},
        {"additive saturates", RENDER_BLEND_ONE, RENDER_BLEND_ONE, RENDER_TEST_ALWAYS, 0.0f, RENDER_WRITE_ENABLED,
         RENDER_WRITE_ENABLED, Color(1.0f, 0.0f, 0.5f, 0.0f), 0xFFFF40E0u},
        {"alpha test rejects", RENDER_BLEND_ONE, RENDER_BLEND_ZERO, RENDER_TEST_GREATER, 0.05f, RENDER_WRITE_ENABLED,
         RENDER_WRITE_ENABLED, Color(1.0f, 0.0f, 0.0f, 0.04f), 0xFF204060u},
        {"alpha test passes", RENDER_BLEND_ONE, RENDER_BLEND_ZERO, RENDER_TEST_GREATER, 0.05f, RENDER_WRITE_ENABLED,
         RENDER_WRITE_ENABLED, Color(1.0f, 0.0f, 0.0f, 0.06f), 0x0FFF0000u},
        {"colour masked", RENDER_BLEND_ONE, RENDER_BLEND_ZERO, RENDER_TEST_ALWAYS, 0.0f, RENDER_WRITE_DISABLED,
         RENDER_WRITE_ENABLED, Color(1.0f, 0.0f, 0.0f, 0.0f), 0x00204060u},
        {"alpha masked", RENDER_BLEND_ONE, RENDER_BLEND_ZERO, RENDER_TEST_ALWAYS, 0.0f, RENDER_WRITE_ENABLED,
         RENDER_WRITE_DISABLED, Color(1.0f, 0.0f, 0.0f, 0.0f), 0xFFFF0000u},
        {"inverse destination colour", RENDER_BLEND_INVERSE_DESTINATION_COLOR, RENDER_BLEND_ZERO, RENDER_TEST_ALWAYS,
         0.0f, RENDER_WRITE_ENABLED, RENDER_WRITE_ENABLED, Color(1.0f, 1.0f, 1.0f, 1.0f), 0x00DFBF9Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves its blend, test and write state on the device, so replace with every
        // channel written is restored before the clear repaints the target.
        device->SetSourceBlendFactor(RENDER_BLEND_ONE);
        device->SetDestinationBlendFactor(RENDER_BLEND_ZERO);
        device->SetAlphaTestFunction(RENDER_TEST_ALWAYS);
        device->SetColorWriteMode(RENDER_WRITE_ENABLED);
        device->SetAlphaWriteMode(RENDER_WRITE_ENABLED);
        device->SetClearColor(Color(0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f));
        device->Clear(RENDER_CLEAR_COLOR);

        device->SetSourceBlendFactor(c.source);
        device->SetDestinationBlendFactor(c.destination);
        device->SetAlphaTestFunction(c.alphaTest);
        device->SetAlphaReference(c.alphaReference);
        device->SetColorWriteMode(c.colourWrite);
        device->SetAlphaWriteMode(c.alphaWrite);
        // The 2 by 2 rectangle covers pixels 0 and 1 in each direction. (1, 1) is inside it, and
        // (2, 1) just outside must keep the target colour.
        device->RenderRect(Rect(0.0f, 0.0f, 2.0f, 2.0f), c.colour, 0.0f);
        EXPECT_EQ(At(1, 1), c.expected) << std::hex << At(1, 1);
        EXPECT_EQ(At(2, 1), 0xFF204060u);
    }
}

TEST_F(SoftRenderTest, ViewportAndClippingRectangleLimitDrawingAndClear)
{
    device->SetViewport(Viewport(2, 0, 10, kHeight));
    device->SetClippingRect(Rect(0.0f, 1.0f, 8.0f, 3.0f));
    device->RenderRect(Rect(0.0f, 0.0f, kWidth, kHeight), Color(1.0f, 0.0f, 0.0f, 1.0f), 0.0f);
    // x from 2 (viewport) to 8 (clipping), y from 1 to 4.
    EXPECT_EQ(Count(kRed), 6 * 3);
    EXPECT_EQ(At(2, 1), kRed);
    EXPECT_EQ(At(1, 1), kBlack);
    EXPECT_EQ(At(8, 1), kBlack);
    EXPECT_EQ(At(2, 4), kBlack);

    // Clearing takes the viewport only.
    device->SetClearColor(Color(0.0f, 1.0f, 0.0f, 1.0f));
    device->Clear(RENDER_CLEAR_COLOR);
    // The clear ignores the clipping rectangle's rows, so it fills all 10 viewport columns at full
    // height and paints over the red as well.
    EXPECT_EQ(Count(kGreen), 10 * kHeight);
}

TEST_F(SoftRenderTest, TexturedRectangleSamplesStageZeroModulatedByColour)
{
    // 2 by 2 texels: red, green / blue, white.
    const Pixel texels[] = {kRed, kGreen, kBlue, 0xFFFFFFFFu};
    RenderTexture* texture = device->CreateTexture(2, 2, texels, 1, RENDER_USAGE_STATIC);
    ASSERT_NE(texture, nullptr);
    device->SetTexture(0, texture);
    // Each texel is stretched over 2 by 2 pixels, so the four corner pixels show the four texels
    // unmixed.
    device->RenderTexturedRect(Rect(0.0f, 0.0f, 1.0f, 1.0f), Rect(0.0f, 0.0f, 4.0f, 4.0f), Color(1, 1, 1, 1), 0.0f);
    EXPECT_EQ(At(0, 0), kRed);
    EXPECT_EQ(At(3, 0), kGreen);
    EXPECT_EQ(At(0, 3), kBlue);
    EXPECT_EQ(At(3, 3), 0xFFFFFFFFu);

    // A texture rectangle past 1 wraps by default and clamps when told.
    device->RenderTexturedRect(Rect(0.5f, 0.0f, 1.0f, 0.5f), Rect(8.0f, 0.0f, 4.0f, 2.0f), Color(1, 0.5f, 1, 1), 0.0f);
    EXPECT_EQ(At(8, 0), 0xFF008000u);  // green halved
    EXPECT_EQ(At(11, 0), 0xFFFF0000u); // wrapped to red
    device->SetSamplerState(0, RENDER_SAMPLER_ADDRESS_U, RENDER_ADDRESS_CLAMP);
    device->RenderTexturedRect(Rect(0.5f, 0.0f, 1.0f, 0.5f), Rect(8.0f, 0.0f, 4.0f, 2.0f), Color(1, 1, 1, 1), 0.0f);
    // Clamped, u = 1.375 stops at the last texel in the row, which is green.
    EXPECT_EQ(At(11, 0), kGreen);

    // Destroying a bound texture leaves the binding drawable.
    device->DestroyTexture(texture);
    // DestroyTexture sets the caller's pointer to null.
    EXPECT_EQ(texture, nullptr);
    // Stage 0 still draws the destroyed texture's image. (0, 4) samples its first texel.
    device->RenderTexturedRect(Rect(0, 0, 1, 1), Rect(0, 4, 2, 2), Color(1, 1, 1, 1), 0.0f);
    EXPECT_EQ(At(0, 4), kRed);
}

TEST_F(SoftRenderTest, TriangleFanCoversEachPixelOnce)
{
    // A square of 4 by 4 as a fan of four triangles around its centre, blended additively: a
    // pixel drawn twice would come out brighter.
    device->SetSourceBlendFactor(RENDER_BLEND_ONE);
    device->SetDestinationBlendFactor(RENDER_BLEND_ONE);
    // The centre comes first, then the corners, with (4, 2) repeated at the end to close the fan.
    // Six vertices give four triangles over the square x 4..7, y 2..5.
    const Vec2 fan[] = {{6, 4}, {4, 2}, {8, 2}, {8, 6}, {4, 6}, {4, 2}};
    device->RenderTriFan(fan, Color(0.0f, 0.0f, 0.5f, 0.0f));
    // The blue of 0.5 x 255 = 127.5 comes out as 0x80. Alpha 0 added onto the cleared 0xFF stays
    // 0xFF. A second write would have pushed the blue to 0x100, which saturates at 0xFF.
    const Pixel once = 0xFF000080u;
    EXPECT_EQ(Count(once), 16);
    EXPECT_EQ(Count(kBlack), kWidth * kHeight - 16);
    EXPECT_EQ(device->GetNumFacesRendered(), 4);
}

TEST_F(SoftRenderTest, DepthBufferTestsAndWritesRectangles)
{
    device->RenderRect(Rect(0, 0, 4, 4), Color(1, 0, 0, 1), 0.5f);
    // The depth test in effect after SetUp rejects 0.7 behind the 0.5 already written.
    device->RenderRect(Rect(0, 0, 4, 4), Color(0, 1, 0, 1), 0.7f); // behind: rejected
    EXPECT_EQ(At(1, 1), kRed);
    device->SetDepthTestFunction(RENDER_TEST_ALWAYS);
    // With depth writes off, the green at 0.7 is drawn but the depth buffer keeps 0.5. That is why
    // the 0.6 draw below still fails.
    device->SetDepthWriteMode(RENDER_WRITE_DISABLED);
    device->RenderRect(Rect(0, 0, 4, 4), Color(0, 1, 0, 1), 0.7f);
    EXPECT_EQ(At(1, 1), kGreen);
    device->SetDepthTestFunction(RENDER_TEST_LESS_EQUAL);
    device->RenderRect(Rect(0, 0, 4, 4), Color(0, 0, 1, 1), 0.6f); // still behind the 0.5 written first
    EXPECT_EQ(At(1, 1), kGreen);
    // Clearing depth alone leaves the green colour in place and lets 0.6 pass.
    device->Clear(RENDER_CLEAR_DEPTH);
    device->RenderRect(Rect(0, 0, 4, 4), Color(0, 0, 1, 1), 0.6f);
    EXPECT_EQ(At(1, 1), kBlue);
}

TEST_F(SoftRenderTest, DrawCallLimitDrawsOnlyTheFirstCallsButCountsAll)
{
    device->BeginFrame();
    // The limit bounds the draws that reach the target, not the count. The second rectangle is
    // counted but never shows.
    device->SetDrawCallLimit(1);
    device->RenderRect(Rect(0, 0, 1, 1), Color(1, 0, 0, 1), 0.0f);
    device->RenderRect(Rect(1, 0, 1, 1), Color(1, 0, 0, 1), 0.0f);
    EXPECT_EQ(Count(kRed), 1);
    EXPECT_EQ(device->GetNumDrawCalls(), 2);
    device->EndFrame();
    // A new frame starts the draw-call count from zero.
    device->BeginFrame();
    EXPECT_EQ(device->GetNumDrawCalls(), 0);
}

TEST_F(SoftRenderTest, RenderTargetDrawsIntoItsTextureAndCopiesBack)
{
    RenderSurface* target = device->CreateTextureSurface(4, 4, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->GetTexture(), nullptr);
    device->SetTargetSurface(0, target);
    // Binding a texture surface as target sets the viewport to the surface's 4 by 4 size.
    EXPECT_EQ(device->GetViewport(), Viewport(0, 0, 4, 4));
    device->SetClearColor(Color(0, 1, 0, 1));
    device->Clear(RENDER_CLEAR_COLOR);
    std::vector<Pixel> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(control->ReadTexture(target->GetTexture(), 0, pixels, width, height));
    EXPECT_EQ(pixels, std::vector<Pixel>(16, kGreen));

    device->SetTargetSurface(0, primary);
    device->RenderRect(Rect(0, 0, 2, 2), Color(1, 0, 0, 1), 0.0f);
    // The 2 by 2 area of the primary at (1, 1) lands at the texture's top-left. Primary (1, 1) is
    // red and (2, 1) is black. Texel 2 of the first row lies outside the copy and keeps its green.
    ASSERT_TRUE(primary->CopyToTexture(target->GetTexture(), Rect(1, 1, 2, 2)));
    ASSERT_TRUE(control->ReadTexture(target->GetTexture(), 0, pixels, width, height));
    EXPECT_EQ(pixels[0], kRed);
    EXPECT_EQ(pixels[1], kBlack);
    EXPECT_EQ(pixels[2], kGreen);
    device->DestroySurface(target);
    // Destroying the surface leaves no texture surface live.
    EXPECT_EQ(control->GetLiveResourceCount(SoftResourceKind::TextureSurface), 0);
}

TEST_F(SoftRenderTest, BuffersAndTexturesHoldWhatWasWritten)
{
    RenderVertexBuffer* vertices = device->CreateVertexBuffer(RENDER_USAGE_STATIC, 64);
    ASSERT_NE(vertices, nullptr);
    // The returned pointer points at the locked offset, not the buffer's start. The later read
    // finds "abcd" at again + 8.
    auto* bytes = static_cast<std::uint8_t*>(vertices->Lock(8, 4, RENDER_LOCK_NONE));
    ASSERT_NE(bytes, nullptr);
    // A second lock while one is held is refused, as is a range past the end (60 + 8 > 64).
    EXPECT_EQ(vertices->Lock(0, 4, RENDER_LOCK_NONE), nullptr) << "locked twice";
    std::memcpy(bytes, "abcd", 4);
    vertices->Unlock();
    EXPECT_EQ(vertices->Lock(60, 8, RENDER_LOCK_NONE), nullptr) << "past the end";
    const auto* again = static_cast<const char*>(vertices->Lock(0, 64, RENDER_LOCK_NONE));
    EXPECT_EQ(std::string(again + 8, 4), "abcd");
    vertices->Unlock();
    device->DestroyVertexBuffer(vertices);

    // This is six indices of 2 bytes each. Asking for 4-byte indices gives null.
    RenderIndexBuffer* indices = device->CreateIndexBuffer(6, 2);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(device->CreateIndexBuffer(6, 4), nullptr) << "only 16-bit indices";
    // Lock returns 16-bit slots, and a write through it persists after Unlock.
    std::uint16_t* written = indices->Lock();
    written[5] = 0xBEEF;
    indices->Unlock();
    EXPECT_EQ(indices->Lock()[5], 0xBEEF);
    indices->Unlock();
    device->DestroyIndexBuffer(indices);

    RenderDynamicIndexBuffer* dynamic = device->CreateDynamicIndexBuffer(4000);
    ASSERT_NE(dynamic, nullptr);
    // A buffer made with 4000 reports a count of 1000, and a lock may ask for at most that count,
    // so 1001 is refused.
    EXPECT_EQ(dynamic->GetCount(), 1000u);
    EXPECT_EQ(dynamic->Lock(1001), nullptr);
    ASSERT_NE(dynamic->Lock(1000), nullptr);
    dynamic->Unlock();
    device->DestroyDynamicIndexBuffer(dynamic);

    const VertexElement elements[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {0, 14, 4}};
    RenderVertexDeclaration* declaration = device->CreateVertexDeclaration(elements, 4);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->GetStride(), 36u);
    device->DestroyVertexDeclaration(declaration);

    RenderTexture* writable = device->CreateTexture(4, 2, 1, RENDER_USAGE_DYNAMIC);
    ASSERT_NE(writable, nullptr);
    int pitch = 0;
    // The pitch is in bytes, so one row of 4 texels is 16 bytes. Texel 7 is row 1, column 3, and
    // ReadTexture returns the same index.
    auto* texels = static_cast<Pixel*>(writable->Lock(pitch));
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(pitch, 16);
    texels[7] = kBlue;
    writable->Unlock();
    std::vector<Pixel> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(control->ReadTexture(writable, 0, pixels, width, height));
    EXPECT_EQ(pixels[7], kBlue);
    device->DestroyTexture(writable);

    // Every create in this test is matched by a destroy, so each kind is back at zero. The
    // exception is the primary surface made in SetUp, which stays live.
    for (int kind = 0; kind < static_cast<int>(SoftResourceKind::Count); ++kind) {
        if (kind != static_cast<int>(SoftResourceKind::PrimarySurface)) {
            EXPECT_EQ(control->GetLiveResourceCount(static_cast<SoftResourceKind>(kind)), 0) << kind;
        }
    }
}

TEST_F(SoftRenderTest, TextureImagesAreReadWithTheirLevelsAndReduction)
{
    std::vector<Pixel> pixels(8 * 4);
    // Each texel holds its own index, so a read-back shows exactly which texel landed where.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<Pixel>(i);
    const std::string file = MakeDds(8, 4, pixels, 4, 0xFF100000u);
    EXPECT_EQ(device->GetTextureDataLength(file.data(), 244, 1), file.size());

    // A reduction of 0 keeps all four levels, and level 0 reads back exactly as written.
    RenderTexture* whole = device->CreateTexture(file.data(), static_cast<unsigned int>(file.size()), 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetWidth(), 8);
    EXPECT_EQ(control->GetTextureLevelCount(whole), 4);
    std::vector<Pixel> read;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(control->ReadTexture(whole, 0, read, width, height));
    EXPECT_EQ(read, pixels);

    // A reduction of 2 drops two levels: 8 >> 2 = 2 wide and 4 >> 2 = 1 high.
    RenderTexture* reduced = device->CreateTexture(file.data(), static_cast<unsigned int>(file.size()), 2);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(reduced->GetWidth(), 2);
    EXPECT_EQ(reduced->GetHeight(), 1);
    ASSERT_TRUE(control->ReadTexture(reduced, 0, read, width, height));
    EXPECT_EQ(read[0], 0xFF100002u);
    // More reduction than levels keeps the smallest.
    RenderTexture* smallest = device->CreateTexture(file.data(), static_cast<unsigned int>(file.size()), 9);
    ASSERT_NE(smallest, nullptr);
    EXPECT_EQ(smallest->GetWidth(), 1);
    for (RenderTexture* texture : {whole, reduced, smallest})
        device->DestroyTexture(texture);
}

TEST_F(SoftRenderTest, BadTextureImagesAreRefused)
{
    const std::string good = MakeSolidDds(4, 4, kRed, 3);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string truncated = good.substr(0, good.size() - 1);
    std::string tooManyLevels = good;
    tooManyLevels[28] = 4; // a 4 by 4 image has 3 levels
    std::string hugeSize = good;
    hugeSize.replace(12, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    std::string compressed = good;
    compressed[80] = 0x4;
    const Case cases[] = {
        {"magic only", "DDS "},
        {"truncated level", truncated},
        {"too many levels", tooManyLevels},
        {"huge size", hugeSize},
        {"compressed", compressed},
        {"empty", ""},
    };
    // A refusal is a null texture without the out-of-video-memory flag. Nothing stays live, and
    // each refusal is recorded under "CreateTextureFailed", at least once per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device->CreateTexture(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()), 0), nullptr);
        EXPECT_FALSE(device->IsOutOfVideoMemory());
    }
    EXPECT_EQ(control->GetLiveResourceCount(SoftResourceKind::Texture), 0);
    EXPECT_GE(control->CountCalls("CreateTextureFailed"), std::size(cases));
}

TEST_F(SoftRenderTest, InjectedFaultsFailTheNextCreationOfTheirKind)
{
    const Pixel texel = kRed;
    // This fails only the next texture creation. The true makes the failure report out of video
    // memory, and the next successful creation clears the flag.
    control->FailNextCreate(SoftResourceKind::Texture, true);
    EXPECT_EQ(device->CreateTexture(1, 1, &texel, 1, RENDER_USAGE_STATIC), nullptr);
    EXPECT_TRUE(device->IsOutOfVideoMemory());
    RenderTexture* texture = device->CreateTexture(1, 1, &texel, 1, RENDER_USAGE_STATIC);
    EXPECT_NE(texture, nullptr);
    EXPECT_FALSE(device->IsOutOfVideoMemory());
    device->DestroyTexture(texture);

    // Faults of one kind add up: two injected faults fail two creations, and the third creation
    // succeeds. The false leaves the out-of-video-memory flag unset.
    control->FailNextCreate(SoftResourceKind::VertexBuffer, false);
    control->FailNextCreate(SoftResourceKind::VertexBuffer, false);
    EXPECT_EQ(device->CreateVertexBuffer(RENDER_USAGE_STATIC, 16), nullptr);
    EXPECT_EQ(device->CreateVertexBuffer(RENDER_USAGE_STATIC, 16), nullptr);
    EXPECT_FALSE(device->IsOutOfVideoMemory());
    RenderVertexBuffer* buffer = device->CreateVertexBuffer(RENDER_USAGE_STATIC, 16);
    EXPECT_NE(buffer, nullptr);
    device->DestroyVertexBuffer(buffer);
}

TEST_F(SoftRenderTest, LostDeviceMakesNothingAndDrawsNothingUntilReset)
{
    // While lost, frames do not begin, creations give null and draws leave the target untouched.
    control->SetDeviceLost(true);
    EXPECT_TRUE(device->DeviceLost());
    EXPECT_FALSE(device->BeginFrame());
    const Pixel texel = kRed;
    EXPECT_EQ(device->CreateTexture(1, 1, &texel, 1, RENDER_USAGE_STATIC), nullptr);
    device->RenderRect(Rect(0, 0, 4, 4), Color(1, 0, 0, 1), 0.0f);
    EXPECT_EQ(Count(kRed), 0);

    RenderDeviceSettings settings;
    settings.width = 8;
    settings.height = 4;
    // Resetting clears the lost state and applies the new size, as GetWidth shows. After that,
    // frames and creations work again.
    ASSERT_TRUE(device->ResetDevice(settings));
    EXPECT_FALSE(device->DeviceLost());
    EXPECT_EQ(device->GetWidth(), 8);
    EXPECT_TRUE(device->BeginFrame());
    RenderTexture* texture = device->CreateTexture(1, 1, &texel, 1, RENDER_USAGE_STATIC);
    EXPECT_NE(texture, nullptr);
    device->DestroyTexture(texture);
}

TEST_F(SoftRenderTest, CallsAreRecordedWithArgumentsAndThreads)
{
    // The call record is emptied first, so only the three calls below are counted.
    control->ClearCalls();
    device->SetTexture(3, nullptr);
    device->SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
    // The creation runs on another thread, which is joined before the record is read. Its recorded
    // thread id differs from this thread's.
    std::thread([&] { device->CreateVertexBuffer(RENDER_USAGE_DYNAMIC, 0); }).join();

    const auto blends = control->GetCalls("SetSourceBlendFactor");
    ASSERT_EQ(blends.size(), 1u);
    EXPECT_EQ(blends[0].Int(0), RENDER_BLEND_SOURCE_ALPHA);
    const auto textures = control->GetCalls("SetTexture");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].Int(0), 3);
    EXPECT_EQ(textures[0].Pointer(1), nullptr);
    // Sequence numbers follow call order: SetTexture was called before SetSourceBlendFactor.
    EXPECT_LT(textures[0].sequence, blends[0].sequence);
    const auto creates = control->GetCalls("CreateVertexBuffer");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_NE(creates[0].thread, std::this_thread::get_id());

    // With recording off, later calls leave the record unchanged.
    control->SetRecording(false);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(control->CountCalls("SetTexture"), 1u);
}

TEST_F(SoftRenderTest, VideoMemoryFollowsLiveResources)
{
    const unsigned int before = device->GetFreeVideoMemory();
    RenderTexture* texture = device->CreateTexture(64, 64, RENDER_TEXTURE_FORMAT_RGBA, 1, RENDER_USAGE_STATIC);
    ASSERT_NE(texture, nullptr);
    // An RGBA texture of 64 by 64 uses 64 x 64 x 4 = 16384 bytes. That amount is taken from free
    // video memory and returned on destroy.
    EXPECT_EQ(texture->GetVideoMemoryUsage(), 64u * 64u * 4u);
    EXPECT_EQ(device->GetFreeVideoMemory(), before - 64u * 64u * 4u);
    device->DestroyTexture(texture);
    EXPECT_EQ(device->GetFreeVideoMemory(), before);
    // This setting overrides the reported free memory.
    control->SetFreeVideoMemory(1234u);
    EXPECT_EQ(device->GetFreeVideoMemory(), 1234u);
}

// The loader's thread makes and drops resources while the main thread draws with others.
TEST_F(SoftRenderTest, ResourcesCanBeMadeFromTwoThreadsWhileDrawing)
{
    const std::string file = MakeSolidDds(8, 8, kBlue, 4);
    RenderTexture* shown = device->CreateTexture(file.data(), static_cast<unsigned int>(file.size()), 0);
    ASSERT_NE(shown, nullptr);
    device->SetTexture(0, shown);
    // The flag is atomic because both workers may write it while the main thread reads it after
    // joining.
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            // The reductions cycle through 0, 1 and 2, so creations of different sizes overlap on
            // the two threads.
            RenderTexture* texture = device->CreateTexture(file.data(), static_cast<unsigned int>(file.size()), i % 3);
            RenderVertexBuffer* buffer = device->CreateVertexBuffer(RENDER_USAGE_STATIC, 256);
            if (texture == nullptr || buffer == nullptr)
                failed = true;
            device->GetFreeVideoMemory();
            device->DestroyTexture(texture);
            device->DestroyVertexBuffer(buffer);
        }
    };
    std::thread first(worker);
    std::thread second(worker);
    for (int i = 0; i < 200; ++i)
        device->RenderTexturedRect(Rect(0, 0, 1, 1), Rect(0, 0, kWidth, kHeight), Color(1, 1, 1, 1), 0.0f);
    first.join();
    second.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(Count(kBlue), kWidth * kHeight);
    // Only `shown` remains afterwards: every texture and buffer the workers made was destroyed
    // again.
    EXPECT_EQ(control->GetLiveResourceCount(SoftResourceKind::Texture), 1);
    EXPECT_EQ(control->GetLiveResourceCount(SoftResourceKind::VertexBuffer), 0);
    device->DestroyTexture(shown);
}

} // namespace
} // namespace GAME
