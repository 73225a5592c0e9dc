/*
 * Holds one sound file decoded into PCM and tells the resource manager how many bytes it counts
 * against memory. Initialize clears any earlier state, decodes, and adds the file's size. Destroy
 * takes back exactly the amount that was added, so reloads and destruction keep the manager's
 * total balanced.
 */
#include "platform/SoundResource.h"

#include "data/resources/BaseResourceManager.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/PcmImage.h"

namespace GAME {

SoundResource::SoundResource(BaseResourceManager* manager, const std::string& fileName) : Resource(manager, fileName)
{
}

SoundResource::~SoundResource()
{
    Destroy();
}

Resource::InitResult SoundResource::Initialize(const void* data, int size)
{
    // Clearing first keeps a second Initialize from counting the same bytes twice.
    Destroy();
    // A negative size counts as zero.
    dataSize_ = size > 0 ? static_cast<unsigned int>(size) : 0;
    if (data == nullptr)
        return INIT_INVALID_DATA;
    auto image = std::make_unique<audio::PcmImage>();
    // A failed decode still succeeds with no image, and its bytes are still counted.
    if (audio::Decode(data, dataSize_, GetFileName(), *image))
        image_ = std::move(image);
    if (BaseResourceManager* manager = GetResourceManager()) {
        countedBytes_ = dataSize_;
        manager->IncrementMemoryUsage(countedBytes_);
    }
    return INIT_SUCCESS;
}

void SoundResource::InitializeDefault()
{
    Destroy();
}

void SoundResource::Destroy()
{
    image_.reset();
    // A file that gave no image still counted its size, so it is given back here too, once.
    if (countedBytes_ != 0 && GetResourceManager() != nullptr)
        GetResourceManager()->DecrementMemoryUsage(countedBytes_);
    countedBytes_ = 0;
    dataSize_ = 0;
}

const audio::PcmImage* SoundResource::GetSoundImage(bool ensureLoaded) const
{
    if (ensureLoaded)
        EnsureAvailable();
    // The loader publishes the image with the loaded state.
    return GetLoadedState() == LOADED ? image_.get() : nullptr;
}

unsigned int SoundResource::GetDataSize() const
{
    EnsureAvailable();
    return dataSize_;
}

} // namespace GAME
