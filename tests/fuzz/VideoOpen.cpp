// Arbitrary bytes as a video in memory: the decoder opens it with its sound and decodes up to ten
// frames, each converted to pixels. Whatever it accepts keeps to the size limits, its times never
// run backwards, and its sound comes in whole stereo frames.
#include "platform/video/Decoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Frames past this many pixels are decoded but not copied, so that a run stays within memory.
constexpr std::size_t kMaxCopiedPixels = 2048 * 2048;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    av_log_set_level(AV_LOG_QUIET);
    // A copy of exactly the bytes given, so that any over-read is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::unique_ptr<GAME::video::Decoder> decoder = GAME::video::Decoder::OpenMemory(bytes, true);
    if (decoder == nullptr)
        return 0;
    const int width = decoder->GetWidth();
    const int height = decoder->GetHeight();
    if (width < 1 || height < 1 || width > GAME::video::Decoder::kMaxSize || height > GAME::video::Decoder::kMaxSize)
        std::abort();
    std::vector<std::uint32_t> pixels;
    if (std::size_t(width) * std::size_t(height) <= kMaxCopiedPixels)
        pixels.resize(std::size_t(width) * std::size_t(height));
    std::vector<std::int16_t> sound;
    int previousMs = 0;
    for (int frame = 0; frame < 10; ++frame) {
        const std::optional<int> next = decoder->GetNextFrameMs();
        if (!next)
            break;
        if (*next < previousMs || !decoder->Advance() || decoder->GetCurrentFrame() != frame + 1)
            std::abort();
        previousMs = *next;
        if (decoder->GetShownEndMs() < *next)
            std::abort();
        if (!pixels.empty())
            decoder->CopyShownFrame(pixels.data(), width * 4, height);
        decoder->TakeSound(sound);
        if (sound.size() % GAME::video::Decoder::kSoundChannels != 0)
            std::abort();
    }
    return 0;
}
