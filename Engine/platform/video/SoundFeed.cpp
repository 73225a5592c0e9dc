/*
 * Moves a video's decoded sound into a stream made on the engine's sound output. Start makes the
 * stream, Pump hands over what the decoder produced since the last call, and Stop drops the
 * stream.
 */
#include "platform/video/SoundFeed.h"

#include "core/Engine.h"
#include "platform/SoundManager.h"
#include "platform/audio/Device.h"
#include "platform/audio/FedStream.h"
#include "platform/video/Decoder.h"

namespace GAME::video {

SoundFeed::SoundFeed() = default;

SoundFeed::~SoundFeed() = default;

bool SoundFeed::Start(const Decoder& decoder)
{
    // A restart first drops any earlier stream.
    Stop();
    if (!decoder.HasSound() || gEngine == nullptr || gEngine->GetSoundManager() == nullptr)
        return false;
    audio::Device* output = gEngine->GetSoundManager()->GetOutput();
    if (output == nullptr)
        return false;
    stream_ = output->CreateFedStream(Decoder::kSoundRate, Decoder::kSoundChannels);
    if (stream_ == nullptr)
        LogMessage(LOG_WARNING, "Video plays without sound: the sound output has no stream for it");
    return stream_ != nullptr;
}

void SoundFeed::Pump(Decoder& decoder)
{
    samples_.clear();
    // Sound is taken from the decoder even when there is no stream, and is then discarded.
    decoder.TakeSound(samples_);
    if (stream_ != nullptr && !samples_.empty())
        stream_->Feed(samples_);
}

void SoundFeed::Pause(bool paused)
{
    if (stream_ != nullptr)
        stream_->Pause(paused);
}

void SoundFeed::Stop()
{
    stream_.reset();
}

} // namespace GAME::video
