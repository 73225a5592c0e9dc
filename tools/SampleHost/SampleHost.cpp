/*
 * Formats the engine's log messages and writes each one twice: as a coloured, HTML-escaped line in
 * the engine's log file when there is one, and as a labelled plain line on standard error. Both
 * Log overloads format their variable arguments into one string and pass it to Write, which does
 * nothing while logging is disabled.
 */
#include "SampleHost.h"

#include <cstdarg>
#include <cstdio>

// Reserves the input's length because each character yields at least one. Characters other than
// the three markup ones pass through unchanged, so "a<b" becomes "a&lt;b".
std::string SampleHost::EscapeHtml(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

void SampleHost::Log(GAME::LogPriority priority, unsigned int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = GAME::FormatStringV(format, args);
    va_end(args);
    Write(priority, text);
}

void SampleHost::Log(GAME::LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = GAME::FormatStringV(format, args);
    va_end(args);
    Write(priority, text);
}

void SampleHost::Write(GAME::LogPriority priority, const std::string& text)
{
    if (!IsLogEnabled())
        return;
    // Any priority other than error or warning is labelled and coloured as info.
    const char* label = priority == GAME::LOG_ERROR ? "error" : priority == GAME::LOG_WARNING ? "warning" : "info";
    const char* colour = priority == GAME::LOG_ERROR ? "#c00000" : priority == GAME::LOG_WARNING ? "#a06000" : "#000000";

    // The lock covers both the file and the standard error writes, so lines from different threads
    // do not interleave. The file is flushed after each line, so every written message is already
    // in the file.
    std::lock_guard lock(mutex_);
    if (FILE* file = GetLogFile()) {
        std::fprintf(file, "<font color=\"%s\">%s</font><br>\n", colour, EscapeHtml(text).c_str());
        std::fflush(file);
    }
    std::fprintf(stderr, "[%s] %s\n", label, text.c_str());
}
