#pragma once

#include "core/system/Log.h"

#include <optional>

namespace GAME::video {

// FFmpeg's own messages (a packet it cannot decode, a stream it does not understand) go to the
// engine's log rather than to standard error: its errors as errors, its warnings as warnings,
// its information as information, and its verbose and debugging chatter nowhere. The level set
// with av_log_set_level still chooses what FFmpeg says at all. Each line is logged whole, with
// FFmpeg's prefix naming the component that said it.
//
// Threads: Route may be called from any thread, any number of times; FFmpeg then calls the log
// from whichever thread speaks, and each thread gathers its own lines.
class FFmpegLog {
public:
    // Routes FFmpeg's messages into the log from now on, for the whole process.
    static void Route();
    // The log priority of a message at one of FFmpeg's levels; none for what is not logged.
    static std::optional<LogPriority> PriorityOf(int level);
};

} // namespace GAME::video
