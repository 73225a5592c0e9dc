#include "support/TestEngine.h"

#include "world/World.h"

#include <cstdarg>

namespace GAME::TestSupport {

TestEngine::TestEngine() : previous_(gEngine)
{
    gEngine = this;
}

TestEngine::~TestEngine()
{
    gEngine = previous_;
}

void TestEngine::Log(LogPriority priority, unsigned int category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    std::lock_guard lock(mutex_);
    messages_.push_back({priority, category, std::move(text)});
}

void TestEngine::Log(LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    std::lock_guard lock(mutex_);
    messages_.push_back({priority, 0, std::move(text)});
}

World& TestEngine::MakeWorld()
{
    ReplaceWorld(std::make_unique<World>());
    return *GetWorld();
}

std::vector<TestEngine::Message> TestEngine::Messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

bool TestEngine::Logged(const std::string& text) const
{
    std::lock_guard lock(mutex_);
    for (const Message& message : messages_) {
        if (message.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void TestEngine::ClearMessages()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
}

} // namespace GAME::TestSupport
