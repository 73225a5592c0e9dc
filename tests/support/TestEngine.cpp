/*
 * Installs itself as gEngine for its lifetime and keeps every log line, with priority and
 * category, in a list guarded by one mutex. Logging formats the text before taking the lock, and
 * the readers copy or search the list under the same lock, so messages may come from several
 * threads.
 */
#include "support/TestEngine.h"

#include "graphics/GraphicsEngineSettings.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "world/World.h"

#include <cstdarg>

namespace GAME::TestSupport {

TestEngine::TestEngine() : previous_(gEngine)
{
    // The destructor restores the previous engine, so nested test engines must be destroyed in
    // reverse order of construction.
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
    // Messages logged without a category are stored with category 0.
    messages_.push_back({priority, 0, std::move(text)});
}

std::pair<ClientConnectionManager*, ServerConnectionManager*> TestEngine::MakeConnectionManagers()
{
    auto client = std::make_unique<ClientConnectionManager>();
    auto server = std::make_unique<ServerConnectionManager>();
    // The raw pointers are taken before ownership moves to the engine, which keeps both managers
    // alive.
    const std::pair made(client.get(), server.get());
    ReplaceConnectionManagers(std::move(client), std::move(server));
    SetAsNetworkClient();
    return made;
}

World& TestEngine::MakeWorld()
{
    ReplaceWorld(std::make_unique<World>());
    return *GetWorld();
}

void TestEngine::StartSmall(const std::string& logPath, FileSystem* files)
{
    SetLogPath(logPath);
    GraphicsEngineSettings settings;
    settings.width = 64;
    settings.height = 64;
    Initialize(nullptr, settings, true, false, files);
}

std::vector<TestEngine::Message> TestEngine::Messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

// Substring match; an empty text matches as soon as any message is recorded.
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
