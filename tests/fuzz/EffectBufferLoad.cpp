// Arbitrary bytes as an effect file. Reading stays within the data; an effect that loads writes
// an image that loads again to the same bytes.
#include "entities/effects/EffectData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Bytes of their own, so that a read past the end is caught.
    const std::vector<std::uint8_t> input(data, data + size);
    GAME::EffectData effect;
    const bool loaded = effect.BufferLoad(input.data(), input.size());
    if (!loaded)
        return 0;
    const std::vector<std::uint8_t> image = effect.Write();
    GAME::EffectData again;
    if (!again.BufferLoad(image.data(), image.size()) || again.GetNumEmitters() != effect.GetNumEmitters() || again.Write() != image)
        std::abort();
    return 0;
}
