/*
 * Builds font styles from database records and caches them by record name for the life of the
 * manager. GetStyle returns a cached style, or loads the record and passes MakeStyle the graphics
 * engine's screen height (768 when there is no engine) and the current language. The destructor
 * unloads each cached style's font through the graphics engine.
 */
#include "graphics/StyleManager.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "data/database/LoadTable.h"
#include "data/localization/LocalizationManager.h"
#include "graphics/GraphicsEngine.h"

#include <cmath>

namespace GAME {

namespace {

constexpr int kFullHeight = 768;

GraphicsEngine* EngineGraphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// A length laid out for 768 lines, for a screen of `height` lines, rounded up.
int ScaleToHeight(int value, int height)
{
    // Computed in double and rounded up: fontSize 16 on a 600-line screen gives 16 * 600 / 768 =
    // 12.5, so 13, and a shadow distance of 1 gives 0.78, so 1.
    return static_cast<int>(std::ceil(static_cast<double>(value) * height / kFullHeight));
}

} // namespace

StyleManager::~StyleManager()
{
    GraphicsEngine* graphics = EngineGraphics();
    for (const auto& [name, style] : styles_) {
        // Fonts are unloaded only while a graphics engine still exists; each style holds the one
        // reference that MakeStyle loaded.
        if (graphics != nullptr && style->font != nullptr)
            graphics->UnloadFont(style->font);
    }
}

FontStyle* StyleManager::GetStyle(const std::string& recordName)
{
    if (const auto found = styles_.find(recordName); found != styles_.end())
        return found->second.get();

    // A record that fails to load is read as this empty table, so every field takes its default.
    static const LoadTable kEmpty;
    const LoadTable* record = ObjectManager::Get()->LoadTableFile(recordName);
    const GraphicsEngine* graphics = EngineGraphics();
    LocalizationManager* language = LocalizationManager::Instance();
    auto style = std::make_unique<FontStyle>(MakeStyle(record != nullptr ? *record : kEmpty,
                                                       graphics != nullptr ? graphics->GetHeight() : kFullHeight,
                                                       language->IsKorean(), language->IsEnglish()));
    // The raw pointer is taken before the move. The map owns the style until destruction, so
    // pointers already handed out stay valid as more styles are added.
    FontStyle* made = style.get();
    styles_.emplace(recordName, std::move(style));
    return made;
}

FontStyle StyleManager::MakeStyle(const LoadTable& record, int screenHeight, bool korean, bool english)
{
    FontStyle style;
    style.fontName = record.GetValue(korean ? "fontNameKorean" : "fontName", "Fonts/Default.fnt");
    int size = record.GetInt("fontSize", 16);
    int shadowDistance = record.GetInt("fontShadowDistance", 1);
    if (screenHeight < kFullHeight) {
        size = ScaleToHeight(size, screenHeight);
        shadowDistance = ScaleToHeight(shadowDistance, screenHeight);
        const int minimum = record.GetInt("lowResMinimumFontSize", 12);
        // Example: fontSize 14 on a 480-line screen scales to 9, which is below the default
        // minimum of 12. The low-resolution font is then used at size 12, falling back to the
        // current font name, and the scaled shadow is kept.
        if (size < minimum) {
            style.fontName =
                record.GetValue(english ? "lowResFontName" : "lowResFontNameForeign", style.fontName.c_str());
            size = minimum;
        }
    }
    style.size = size;
    style.shadowDistance = shadowDistance;
    if (GraphicsEngine* graphics = EngineGraphics())
        style.font = graphics->LoadFont(style.fontName);
    style.colour = Color(record.GetFloat("fontColorRed", 1.0f), record.GetFloat("fontColorGreen", 1.0f),
                         record.GetFloat("fontColorBlue", 1.0f), 1.0f);
    style.dropShadow = record.GetBool("fontDropShadow", false);
    const bool bold = record.GetBool("fontAttribBold", false);
    const bool italic = record.GetBool("fontAttribItalic", false);
    style.attributes = static_cast<RenderFontStyle>((bold ? int(RENDER_FONT_BOLD) : 0) | (italic ? int(RENDER_FONT_ITALIC) : 0));
    style.filter = record.GetBool("fontFilter", false);
    return style;
}

} // namespace GAME
