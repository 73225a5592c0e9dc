#pragma once

#include "core/EngineApi.h"

#include <string>
#include <string_view>

namespace GAME {

// Wide text of the engine is UTF-16 (char16_t); logs and the terminal take UTF-8. Unpaired
// surrogates and malformed UTF-8 become U+FFFD.
GAME_API std::string Utf16ToUtf8(std::u16string_view text);
GAME_API std::u16string Utf8ToUtf16(std::string_view text);

// 8-bit player text is Windows-1252; characters it cannot hold become '?'.
GAME_API std::u16string Cp1252ToUtf16(std::string_view text);
GAME_API std::string Utf16ToCp1252(std::u16string_view text);

} // namespace GAME
