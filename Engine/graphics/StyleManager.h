#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "graphics/FontStyle.h"

#include <map>
#include <memory>
#include <string>

namespace GAME {

class LoadTable;

// The font styles, made from their records on first use and kept, by record name, until the
// manager goes at shut-down (a later change of resolution does not remake them). A style is
// adapted to the screen height at the time it is made: below 768 pixels its size and shadow
// shrink, and a size below the record's minimum takes the record's low-resolution font.
// One per process; main thread only.
class GAME_API StyleManager : public Singleton<StyleManager> {
public:
    ~StyleManager();

    // The style of a record, made on first use. A record that is not there gives a style of the
    // defaults (its font "Fonts/Default.fnt").
    FontStyle* GetStyle(const std::string& recordName);

    // A style made from a record's fields for a screen of that height; the font is loaded through
    // the graphics engine (one reference, which the caller owns).
    static FontStyle MakeStyle(const LoadTable& record, int screenHeight, bool korean, bool english);

private:
    friend class Singleton<StyleManager>;
    StyleManager() = default;

    std::map<std::string, std::unique_ptr<FontStyle>> styles_;
};

} // namespace GAME
