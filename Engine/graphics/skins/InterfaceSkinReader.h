#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"

#include <string>
#include <string_view>
#include <vector>

namespace GAME {

// Reads an interface-skin description, a text of blocks
//
//     Area { name "Button" bitmap "UI/Buttons.tex" region ( 0 , 0 , 64 , 32 ) }
//
// Words outside a block other than "Area" are passed over, and so are words inside a block other
// than the three keys. A block without a name is dropped. Plain functions; any thread.
class GAME_API InterfaceSkinReader {
public:
    struct AreaText {
        std::string name;
        std::string bitmap;
        Rect region;
    };

    // The areas in the order of their blocks. False, with the areas read before, when an "Area"
    // is not followed by "{" or the text ends inside a block; `error` says which.
    static bool Read(std::string_view text, std::vector<AreaText>& areas, std::string& error);
    // Reads "( x , y , w , h )", or with the parentheses left out; numbers that do not read leave
    // the rest of the rectangle as it was.
    static Rect ReadRegion(std::string_view text);
};

} // namespace GAME
