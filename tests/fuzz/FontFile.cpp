// Arbitrary bytes as a font file, then as text drawn and measured in that font: loading never
// reads past the bytes given, the codes in any text are handled without reading past its end,
// measuring agrees with drawing, and destroying the font gives the device's font back.
#include "graphics/fonts/GraphicsFont.h"

#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"

#include "support/RunningEngine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GAME::TestSupport::RunningEngine running;
    GAME::SoftRenderControl& control = running.Control();
    control.SetRecording(false);
    const int before = control.GetLiveResourceCount(GAME::SoftResourceKind::Font);
    {
        // The first half is the file, the rest the text (8-bit and as 16-bit units).
        const std::size_t split = size / 2;
        GAME::GraphicsFont font(running.Graphics().GetFontManager(), "Fonts/Fuzz.fnt");
        const GAME::Resource::InitResult result = font.Initialize(data, static_cast<int>(split));
        font.SetInitResult(result);
        font.SetLoadedState(GAME::Resource::LOADED);
        if ((result == GAME::Resource::INIT_SUCCESS) != (font.GetRenderFont() != nullptr))
            std::abort();
        const std::string text(reinterpret_cast<const char*>(data + split), size - split);
        std::u16string wide;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(text[i]) |
                                                 static_cast<std::uint8_t>(text[i + 1]) << 8));
        const GAME::Color colour(1.0f, 1.0f, 1.0f, 1.0f);
        const float measured = font.MeasureText(std::string_view(text), 12.0f, GAME::RENDER_FONT_STANDARD);
        const float drawn = font.DrawText(std::string_view(text), GAME::Vec2(0.0f, 0.0f), 12.0f,
                                          GAME::RENDER_FONT_STANDARD, colour, true, 1, true);
        if (measured != drawn || measured < 0.0f)
            std::abort();
        font.DrawText(std::u16string_view(wide), GAME::Vec2(0.0f, 0.0f), 12.0f, GAME::RENDER_FONT_BOLD, colour, false,
                      1, true);
    }
    if (control.GetLiveResourceCount(GAME::SoftResourceKind::Font) != before)
        std::abort();
    return 0;
}
