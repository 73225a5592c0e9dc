// Frames shown in the window: the software back end presenting through the window layer, under
// SDL's dummy video driver, whose window surface holds what was shown.
#include "graphics/DisplayWidget.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"
#include "platform/window/Window.h"
#include "platform/window/WindowPresenter.h"

#include "support/RunningEngine.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// A clear and a rectangle.
class PictureWidget : public DisplayWidget {
public:
    void Render(GraphicsCanvas& canvas) override
    {
        RenderDevice* device = canvas.GetRenderDevice();
        device->SetClearColor(Color(0.0f, 0.25f, 1.0f, 1.0f));
        device->Clear(RENDER_CLEAR_COLOR);
        device->RenderRect(Rect(5, 4, 20, 10), Color(1.0f, 0.5f, 0.0f, 1.0f), 0.0f);
    }
};

// The window surface's pixel at (x, y), as 0xRRGGBB.
std::uint32_t ShownPixel(SDL_Surface* surface, int x, int y)
{
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + std::size_t(y) * surface->pitch;
    std::uint32_t value = 0;
    std::memcpy(&value, row + std::size_t(x) * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

// A 32-bit TGA's pixel at (x, y) from the top, as 0xRRGGBB.
std::uint32_t TgaPixel(const std::string& tga, int x, int y)
{
    const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
    const int height = static_cast<unsigned char>(tga[14]) | static_cast<unsigned char>(tga[15]) << 8;
    const std::size_t at = 18 + (std::size_t(height - 1 - y) * width + x) * 4;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(tga[at + i])); };
    return byte(2) << 16 | byte(1) << 8 | byte(0);
}

TEST(WindowPresenterTest, AFrameShowsInTheWindowAsInTheScreenshot)
{
    constexpr int kWidth = 48;
    constexpr int kHeight = 32;
    Window window;
    ASSERT_TRUE(window.Initialize("Presenter test", kWidth, kHeight, nullptr, Window::STYLE_FIXED));
    auto* sdl = static_cast<SDL_Window*>(window.GetSystemWindow());
    RunningEngine::Setup setup = RunningEngine::Setup::Sized(kWidth, kHeight);
    setup.window = window.GetSystemWindow();
    RunningEngine running({}, setup);
    PictureWidget picture;
    running.Engine().AddWidget(&picture);
    running.Frame();
    running.Engine().RemoveWidget(&picture);
    ASSERT_TRUE(running.Engine().SaveScreenShot("shown.tga"));

    std::ifstream file(running.UserFolder() + "/shown.tga", std::ios::binary);
    const std::string tga((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(tga.size(), 18u + kWidth * kHeight * 4u);
    SDL_Surface* shown = SDL_GetWindowSurface(sdl);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->w, kWidth);
    ASSERT_EQ(shown->h, kHeight);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += ShownPixel(shown, x, y) != TgaPixel(tga, x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(ShownPixel(shown, 10, 8), 0xFF8000u) << "the rectangle";
    EXPECT_EQ(ShownPixel(shown, 40, 30), 0x0040FFu) << "the clear colour";
}

TEST(WindowPresenterTest, AFrameOfAnotherSizeIsScaledAndAGoneWindowIsLeftAlone)
{
    Window window;
    ASSERT_TRUE(window.Initialize("Scaled", 8, 8, nullptr, Window::STYLE_FIXED));
    const WindowPresenter presenter(window.GetSystemWindow());
    ASSERT_TRUE(presenter.HasWindow());
    // A 4 x 4 frame: left half red, right half green, opaque or not.
    std::vector<std::uint32_t> frame(16);
    for (int i = 0; i < 16; ++i)
        frame[i] = (i % 4 < 2 ? 0x00FF0000u : 0xFF00FF00u);
    ASSERT_TRUE(presenter.Present(frame.data(), 4, 4, 16));
    SDL_Surface* shown = SDL_GetWindowSurface(static_cast<SDL_Window*>(window.GetSystemWindow()));
    EXPECT_EQ(ShownPixel(shown, 0, 0), 0xFF0000u) << "a transparent pixel replaces what was shown";
    EXPECT_EQ(ShownPixel(shown, 3, 7), 0xFF0000u);
    EXPECT_EQ(ShownPixel(shown, 4, 0), 0x00FF00u);
    EXPECT_EQ(ShownPixel(shown, 7, 7), 0x00FF00u);

    EXPECT_FALSE(presenter.Present(nullptr, 4, 4, 16));
    EXPECT_FALSE(presenter.Present(frame.data(), 0, 4, 16));
    window.Destroy();
    Window replacement; // a window again, but not the one the presenter shows into
    ASSERT_TRUE(replacement.Initialize("Replacement", 8, 8, nullptr, Window::STYLE_FIXED));
    EXPECT_FALSE(presenter.Present(frame.data(), 4, 4, 16));
    EXPECT_FALSE(WindowPresenter(nullptr).HasWindow());
}

} // namespace
} // namespace GAME
