/*
 * Resets a descriptor's play settings, gives its file name and queues its resource's load. A
 * descriptor without a resource, such as a stream, falls back to its stored file name and is never
 * preloaded.
 */
#include "platform/SoundDescriptor.h"

#include "data/resources/BaseResourceManager.h"
#include "data/resources/ResourceLoader.h"
#include "platform/SoundResource.h"

namespace GAME {

void SoundDescriptor::SetDefault()
{
    volume = kDefaultVolume;
    playbackRate = kDefaultPlaybackRate;
    resource = nullptr;
    minimumDistance = kDefaultMinimumDistance;
    locked = false;
    loops = false;
    keepWhenFar = false;
    volumeSet = 0;
}

const char* SoundDescriptor::GetFileName() const
{
    return resource != nullptr ? resource->GetFileName().c_str() : fileName.c_str();
}

void SoundDescriptor::PreLoad(ResourcePriority priority) const
{
    if (resource == nullptr)
        return;
    // When the resource manager has no loader, nothing is queued.
    ResourceLoader* loader = resource->GetResourceManager()->GetResourceLoader();
    if (loader != nullptr)
        loader->EnqueueResource(resource, priority, true);
}

} // namespace GAME
