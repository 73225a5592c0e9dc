#pragma once

#include "core/Engine.h"

#include <mutex>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// An engine that records every log message and sets itself as gEngine for its lifetime.
// It is not initialised: only what a constructed engine offers is there.
class TestEngine : public Engine {
public:
    struct Message {
        LogPriority priority;
        unsigned int category;
        std::string text;
    };

    TestEngine();
    ~TestEngine() override;

    void Log(LogPriority priority, unsigned int category, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    void Log(LogPriority priority, const char* format, ...) override __attribute__((format(printf, 3, 4)));

    // Gives the engine an empty world of its own and returns it.
    World& MakeWorld();

    std::vector<Message> Messages() const;
    // Whether some message contains `text`.
    bool Logged(const std::string& text) const;
    void ClearMessages();

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    Engine* previous_;
};

} // namespace GAME::TestSupport
