#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

// Text a peer sent, made safe for a log line: control characters become '?', so that the text
// cannot start lines of its own.
GAME_API std::string PrintableText(std::string text);

} // namespace GAME
