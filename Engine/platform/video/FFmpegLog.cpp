/*
 * Callback receives FFmpeg's message pieces and appends each one to a per-thread PendingLine. Once
 * the line ends with a newline or reaches kMaxLine, LogLine strips the line ending and logs the
 * line at the priority PriorityOf gives its most severe piece.
 */
#include "platform/video/FFmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>

namespace GAME::video {

namespace {

// A line longer than this is logged in pieces rather than held.
constexpr std::size_t kMaxLine = 4096;

struct PendingLine {
    std::string text;
    int level = AV_LOG_TRACE; // the most severe level of its pieces
    int printPrefix = 1;      // FFmpeg's own flag: whether the next piece starts a line
};

void LogLine(PendingLine& line)
{
    while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\r'))
        line.text.pop_back();
    const std::optional<LogPriority> priority = FFmpegLog::PriorityOf(line.level);
    if (!line.text.empty() && priority)
        LogMessage(*priority, "FFmpeg: %s", line.text.c_str());
    line.text.clear();
    line.level = AV_LOG_TRACE;
}

void Callback(void* object, int level, const char* format, va_list arguments)
{
    // Pieces above FFmpeg's level, or with no log priority, are dropped before formatting.
    if (level > av_log_get_level() || !FFmpegLog::PriorityOf(level))
        return;
    // Per thread, so pieces from different threads never mix in one line.
    thread_local PendingLine line;
    char piece[1024];
    av_log_format_line2(object, level, format, arguments, piece, sizeof(piece), &line.printPrefix);
    line.text += piece;
    // FFmpeg's levels shrink as severity grows, so min keeps the most severe.
    line.level = std::min(line.level, level);
    if ((!line.text.empty() && line.text.back() == '\n') || line.text.size() >= kMaxLine)
        LogLine(line);
}

} // namespace

void FFmpegLog::Route()
{
    static std::once_flag routed;
    // call_once makes repeated or concurrent calls install the callback once.
    std::call_once(routed, [] { av_log_set_callback(&Callback); });
}

std::optional<LogPriority> FFmpegLog::PriorityOf(int level)
{
    if (level <= AV_LOG_ERROR)
        return LOG_ERROR;
    if (level <= AV_LOG_WARNING)
        return LOG_WARNING;
    if (level <= AV_LOG_INFO)
        return LOG_INFO;
    return std::nullopt;
}

} // namespace GAME::video
