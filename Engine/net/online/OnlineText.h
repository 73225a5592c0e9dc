#pragma once

#include "core/EngineApi.h"

#include <string>
#include <string_view>

namespace GAME {

// Wide text from the online services (a server's keys and values, a master's error text) as
// UTF-8 for a log line, with every control character (C0, DEL, C1) written as \xNN so that the
// text can neither start lines of its own nor hide what it holds. Null gives "". Any thread.
GAME_API std::string LogText(std::u16string_view text);
GAME_API std::string LogText(const char16_t* text);

} // namespace GAME
