/*
 * The loader thread sleeps on wake_ until StopThread sets stopping_ and signals it. StartThread
 * clears both first, so that a restarted thread does not exit at once.
 */
#include "data/ResourceLoader.h"

namespace GAME {

ResourceLoader::ResourceLoader() = default;

ResourceLoader::~ResourceLoader()
{
    StopThread();
}

void ResourceLoader::StartThread()
{
    if (threadStarted_)
        return;
    stopping_ = false;
    wake_.Reset();
    threadStarted_ = true;
    Start();
}

void ResourceLoader::StopThread()
{
    if (!threadStarted_)
        return;
    stopping_ = true;
    wake_.SetSignaled();
    Wait();
    threadStarted_ = false;
}

void ResourceLoader::Update() {}

void ResourceLoader::Run()
{
    SetThreadName("Resource Loader Thread");
    while (!stopping_) {
        wake_.Wait();
        // Reset after each wake, so the next Wait blocks again.
        wake_.Reset();
    }
}

} // namespace GAME
