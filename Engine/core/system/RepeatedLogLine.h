#pragma once

#include "core/EngineApi.h"
#include "core/system/Log.h"

#include <string>

namespace GAME {

// One kind of log line that can come in floods (a forged packet, a refused play): the first line
// of a second is logged, the others of that second are only counted, and once the second is over
// the count follows as one line, "<the first line> ... 12,799 more in the last second". So a
// flood writes at most two lines a second, however fast it comes. The count is logged by the
// next line of the kind, by Flush (which the owner calls once a frame), or when the object goes.
// Machine time. One thread.
class GAME_API RepeatedLogLine {
public:
    static constexpr int kIntervalMs = 1000;

    RepeatedLogLine() = default;
    ~RepeatedLogLine();
    RepeatedLogLine(const RepeatedLogLine&) = delete;
    RepeatedLogLine& operator=(const RepeatedLogLine&) = delete;

    void Log(LogPriority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Logs the count of a second that is over.
    void Flush();
    // Lines counted and not yet reported.
    unsigned long GetHeldBack() const { return heldBack_; }

    // "12,799": the count as the summary line writes it.
    static std::string GroupThousands(unsigned long count);

private:
    void ReportHeldBack();

    bool open_ = false; // a second has begun with a logged line
    int openedAt_ = 0;
    LogPriority priority_ = LOG_INFO;
    std::string first_;
    unsigned long heldBack_ = 0;
};

} // namespace GAME
