#pragma once

#include "core/EngineApi.h"
#include "data/resources/Resource.h"

#include <memory>
#include <string>

namespace GAME {

namespace audio {
struct PcmImage;
}

// One sound file decoded into memory, shared by name through the sound manager's resource
// manager. A file that is not a sound the engine plays loads without an image; playing it
// fails. The memory usage it reports is the size of the file as read, whatever it decodes to.
//
// Threads: Initialize runs on the loader thread with the resource locked; the rest on the main
// thread, which may wait for the load.
class GAME_API SoundResource : public Resource {
public:
    SoundResource(BaseResourceManager* manager, const std::string& fileName);
    ~SoundResource() override;

    InitResult Initialize(const void* data, int size) override;
    void InitializeDefault() override;
    void Destroy() override;

    // With ensureLoaded, loads the resource now if it is not loaded (or waits for the loader)
    // and marks it used this frame. Null when the resource is not loaded or has no image.
    const audio::PcmImage* GetSoundImage(bool ensureLoaded) const;
    // The size of the file as read; loads the resource first.
    unsigned int GetDataSize() const;

private:
    std::unique_ptr<audio::PcmImage> image_;
    unsigned int dataSize_ = 0;
    unsigned int countedBytes_ = 0; // what was added to the manager's memory usage
};

} // namespace GAME
