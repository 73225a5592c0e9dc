/*
 * Turns printf-style arguments into a std::string and passes the text to the engine's log.
 * FormatStringV tries a 512-byte stack buffer and allocates only for longer text. Both logging
 * functions go through one helper that does nothing without an engine.
 */
#include "core/system/Log.h"

#include "core/Engine.h"

#include <cstdio>

namespace GAME {

std::string FormatStringV(const char* format, va_list args)
{
    if (format == nullptr)
        return {};
    char small[512];
    va_list copy;
    // vsnprintf consumes the list, so the measuring pass uses a copy and args stays usable for the
    // second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    // One extra byte for the terminator vsnprintf writes, dropped by the resize: 600 characters
    // need a 601-byte buffer.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}

namespace {

// Hands a formatted message to the engine's Log; category 0 uses the form without a category.
void Forward(LogPriority priority, unsigned int category, const char* format, va_list args)
{
    Engine* const engine = gEngine;
    if (engine == nullptr)
        return;
    const std::string text = FormatStringV(format, args);
    // Passing the text through "%s" keeps a '%' in the finished message from being read as a
    // format again.
    if (category == 0)
        engine->Log(priority, "%s", text.c_str());
    else
        engine->Log(priority, category, "%s", text.c_str());
}

} // namespace

void LogMessage(LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Forward(priority, 0, format, args);
    va_end(args);
}

void LogCategoryMessage(LogPriority priority, unsigned int category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Forward(priority, category, format, args);
    va_end(args);
}

} // namespace GAME
