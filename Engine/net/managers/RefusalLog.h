#pragma once

#include "core/EngineApi.h"
#include "core/system/RepeatedLogLine.h"

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// Lines about connect requests that are refused or put off. Anyone can send requests, so each
// kind of line (its format) has a limiter of its own (RepeatedLogLine: the first line of a second,
// then a count): a flood of one refusal neither hides another kind nor swells its count. Lines
// about requests from a client whose link is verified have limiters of their own, one per host,
// so that such a line is never counted into a flood of forged requests. The formats are the
// server's own literals and hosts are few, so the limiters stay few. Main thread.
class GAME_API RefusalLog {
public:
    // The request came from no verified host.
    static constexpr int kUnverified = -1;

    RefusalLog() = default;
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // `verifiedHost`: the id of the verified host whose client sent the request, or kUnverified.
    void Log(int verifiedHost, LogPriority priority, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void LogV(int verifiedHost, LogPriority priority, const char* format, va_list args);
    // Logs the counts of seconds that are over; the owner calls it once a frame.
    void Flush();

private:
    struct Kind {
        std::string format;
        int verifiedHost;
        RepeatedLogLine line;
    };

    RepeatedLogLine& LineOf(int verifiedHost, const char* format);

    std::vector<std::unique_ptr<Kind>> kinds_;
};

} // namespace GAME
