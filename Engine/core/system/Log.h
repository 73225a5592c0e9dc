#pragma once

#include "core/EngineApi.h"

#include <cstdarg>
#include <string>

namespace GAME {

// Priority of a message given to Engine::Log.
enum LogPriority {
    LOG_INFO = 0,    // progress and information
    LOG_ERROR = 1,
    LOG_WARNING = 2,
};

// Formats a message (C locale rules of printf) and hands it to gEngine's Log; nothing when no
// engine is set. Library code logs through these so that code running before start-up, in
// tests or on worker threads needs no engine. Any thread.
GAME_API void LogMessage(LogPriority priority, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
GAME_API void LogCategoryMessage(LogPriority priority, unsigned int category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// printf into a std::string.
GAME_API std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
GAME_API std::string FormatStringV(const char* format, va_list args);

} // namespace GAME
