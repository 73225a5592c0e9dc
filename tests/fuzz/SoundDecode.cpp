// Arbitrary bytes as a sound file: the content sniffer and the decoder never read past the bytes,
// and a decoded image is always one the output can take (one or two channels, a positive rate,
// whole frames, at most the length cap). The sound resource loads the same bytes.
#include "data/resources/ResourceManager.h"
#include "platform/SoundResource.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/PcmImage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the bytes given, so that any over-read is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const void* begin = bytes.empty() ? nullptr : bytes.data();
    GAME::audio::SniffKind(begin, bytes.size());

    GAME::audio::PcmImage image;
    if (GAME::audio::Decode(begin, bytes.size(), "fuzz.wav", image)) {
        const bool valid = (image.channels == 1 || image.channels == 2) && image.rate > 0 &&
                           !image.samples.empty() && image.samples.size() % std::size_t(image.channels) == 0 &&
                           image.GetFrameCount() <= std::size_t(GAME::audio::kMaxDecodedSeconds) * std::size_t(image.rate);
        if (!valid)
            std::abort();
    } else if (!image.samples.empty() || image.rate != 0 || image.channels != 0) {
        std::abort();
    }

    static GAME::ResourceManager<GAME::SoundResource> manager(nullptr);
    GAME::SoundResource resource(&manager, "fuzz.wav");
    if (!bytes.empty() && resource.Initialize(bytes.data(), static_cast<int>(bytes.size())) != GAME::Resource::INIT_SUCCESS)
        std::abort();
    resource.Destroy();
    if (manager.GetMemoryUsage() != 0)
        std::abort();
    return 0;
}
