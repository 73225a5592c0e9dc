#include "data/resources/Resource.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/files/File.h"
#include "data/resources/ResourceLoader.h"

namespace GAME {

namespace {

// A failed load is retried when more frames than this have passed since the last retry.
constexpr unsigned int kRetryFrames = 60;

bool IsRetryable(Resource::InitResult result)
{
    return result == Resource::INIT_OUT_OF_MEMORY || result == Resource::INIT_DEVICE_LOST;
}

} // namespace

unsigned int GetResourceFrameCount()
{
    return gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

Resource::Resource(BaseResourceManager* manager, const std::string& fileName) : fileName_(fileName), manager_(manager)
{
}

Resource::~Resource() = default;

unsigned int Resource::GetDataLength(File* file)
{
    return file != nullptr ? file->GetLength() : 0;
}

void Resource::LogInfo() const
{
    LogMessage(LOG_INFO, "   fileName: %s", fileName_.c_str());
    LogMessage(LOG_INFO, "   loaded: %u", static_cast<unsigned int>(GetLoadedState()));
    LogMessage(LOG_INFO, "   lastFrameUsed: %u", GetLastFrameUsed());
}

void Resource::SetLoadedState(LoadState state)
{
    loadState_.exchange(state, std::memory_order_acq_rel);
    MarkAsUsed();
}

bool Resource::GetIsLoaded() const
{
    if (GetLoadedState() == LOADING) {
        // The loading thread holds the lock from start to end.
        CriticalSectionLock wait(lock_);
    }
    return GetLoadedState() == LOADED;
}

void Resource::MarkAsUsed() const
{
    lastFrameUsed_.store(GetResourceFrameCount(), std::memory_order_relaxed);
}

void Resource::EnsureAvailable() const
{
    MarkAsUsed();
    // Managers hand out const pointers; the data behind them is still ours to load.
    Resource* self = const_cast<Resource*>(this);

    if (GetLoadedState() == LOADED && IsRetryable(GetInitResult())) {
        const unsigned int frame = GetResourceFrameCount();
        unsigned int lastRetry = reloadFrame_.load(std::memory_order_relaxed);
        // One thread wins the retry; the others wait for its load below.
        if (frame - lastRetry > kRetryFrames && reloadFrame_.compare_exchange_strong(lastRetry, frame))
            self->UnloadData();
    }
    if (GetLoadedState() != LOADED && loader_ != nullptr)
        loader_->LoadResource(self);
    touched_.store(true, std::memory_order_relaxed);
}

void Resource::UnloadData()
{
    CriticalSectionLock hold(lock_);
    UnloadDataLocked();
}

bool Resource::TryUnloadData()
{
    if (!lock_.TryEnter())
        return false;
    UnloadDataLocked();
    lock_.Exit();
    return true;
}

void Resource::UnloadDataLocked()
{
    if (GetLoadedState() != LOADED)
        return;
    Destroy();
    loadState_.store(NOT_LOADED, std::memory_order_release);
    touched_.store(false, std::memory_order_relaxed);
    SetInitResult(INIT_SUCCESS);
}

} // namespace GAME
