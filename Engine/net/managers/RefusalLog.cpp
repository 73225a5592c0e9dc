/*
 * Sends each refusal line through a RepeatedLogLine chosen by the pair of format text and verified
 * host, making the limiter on first use. Flush passes the owner's per-frame flush on to every
 * limiter made so far.
 */
#include "net/managers/RefusalLog.h"

#include "core/system/Log.h"

namespace GAME {

void RefusalLog::Log(int verifiedHost, LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(verifiedHost, priority, format, args);
    va_end(args);
}

void RefusalLog::LogV(int verifiedHost, LogPriority priority, const char* format, va_list args)
{
    // The text is formatted once and handed on under "%s", so a '%' in the formatted text is
    // printed as is and not read as a directive.
    const std::string text = FormatStringV(format, args);
    LineOf(verifiedHost, format).Log(priority, "%s", text.c_str());
}

void RefusalLog::Flush()
{
    for (const auto& kind : kinds_)
        kind->line.Flush();
}

RepeatedLogLine& RefusalLog::LineOf(int verifiedHost, const char* format)
{
    // By the format's text: the same literal may sit at several places of the code.
    for (const auto& kind : kinds_) {
        if (kind->verifiedHost == verifiedHost && kind->format == format)
            return kind->line;
    }
    // Each Kind is held by unique_ptr, so the reference returned here stays valid when later
    // pushes grow the vector.
    kinds_.push_back(std::make_unique<Kind>());
    kinds_.back()->format = format;
    kinds_.back()->verifiedHost = verifiedHost;
    return kinds_.back()->line;
}

} // namespace GAME
