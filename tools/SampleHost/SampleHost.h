#pragma once

#include "core/Engine.h"

#include <mutex>
#include <string>

// The sample host's engine: its log goes to the engine's HTML log file and to standard error.
class SampleHost : public GAME::Engine {
public:
    void Log(GAME::LogPriority priority, unsigned int category, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    void Log(GAME::LogPriority priority, const char* format, ...) override __attribute__((format(printf, 3, 4)));

    // Text made safe to place in HTML: '<', '>' and '&' become entities.
    static std::string EscapeHtml(const std::string& text);

private:
    void Write(GAME::LogPriority priority, const std::string& text);

    std::mutex mutex_;
};
