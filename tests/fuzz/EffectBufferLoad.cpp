// Arbitrary bytes as an effect file. Reading stays within the data; a load that fails keeps no
// emitter; an effect that loads holds only finite values and writes an image that loads again to
// the same bytes.
#include "entities/effects/EffectData.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Bytes of their own, so that a read past the end is caught.
    const std::vector<std::uint8_t> input(data, data + size);
    GAME::EffectData effect;
    const bool loaded = effect.BufferLoad(input.data(), input.size());
    if (!loaded) {
        if (effect.GetNumEmitters() != 0)
            std::abort();
        return 0;
    }
    for (int e = 0; e < effect.GetNumEmitters(); ++e) {
        const GAME::EmitterData& record = *effect.GetEmitterData(e);
        for (int i = 0; i < GAME::EmitterData::NUM_FLOATS; ++i) {
            if (!std::isfinite(record.GetFloat(i)))
                std::abort();
        }
        for (int c = 0; c < GAME::EmitterData::NUM_CURVES; ++c) {
            for (const GAME::Vec2& point : record.GetCurve(c).GetPointList()) {
                if (!std::isfinite(point.x) || !std::isfinite(point.y))
                    std::abort();
            }
        }
    }
    const std::vector<std::uint8_t> image = effect.Write();
    GAME::EffectData again;
    if (!again.BufferLoad(image.data(), image.size()) || again.GetNumEmitters() != effect.GetNumEmitters() || again.Write() != image)
        std::abort();
    return 0;
}
