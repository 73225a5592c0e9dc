/*
 * Plays samples the owner hands over, on one OpenAL source kept on the listener. Feed takes back
 * the buffers the source has played, fills one with the new samples and queues it. It makes a new
 * buffer only while fewer than kMaxBuffers exist. It also restarts a source that has stopped,
 * unless Pause holds it.
 */
#include "platform/audio/OpenAlFedStream.h"

#include "platform/audio/OpenAlDevice.h"

#include <AL/al.h>

#include <algorithm>

namespace GAME::audio {

std::unique_ptr<OpenAlFedStream> OpenAlFedStream::Create(OpenAlDevice& device, int rate, int channels)
{
    if (!device.IsOpen() || rate <= 0 || channels < 1 || channels > 2)
        return nullptr;
    device.MakeCurrent();
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    return std::unique_ptr<OpenAlFedStream>(new OpenAlFedStream(device, source, rate, channels));
}

OpenAlFedStream::OpenAlFedStream(OpenAlDevice& device, unsigned int source, int rate, int channels)
    : device_(&device), source_(source), rate_(rate), channels_(channels)
{
    // Relative at the origin with no rolloff, the sound stays on the listener whatever the
    // distance model says.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
    device.Watch(this);
}

OpenAlFedStream::~OpenAlFedStream()
{
    if (device_ == nullptr)
        return;
    device_->MakeCurrent();
    alSourceStop(source_);
    // Unqueues every buffer so that none is still attached when the buffers are deleted.
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    if (!buffers_.empty())
        alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    device_->Unwatch(this);
}

void OpenAlFedStream::Reclaim()
{
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    // Processed buffers come off the queue in the order they were queued, and each returns to
    // free_.
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        free_.push_back(buffer);
    }
}

bool OpenAlFedStream::Feed(std::span<const std::int16_t> samples)
{
    const auto channels = static_cast<std::size_t>(channels_);
    // A sample left over from an incomplete frame is not played: 2001 stereo samples make 1000
    // frames, or 4000 bytes.
    const std::size_t frames = samples.size() / channels;
    if (device_ == nullptr)
        return false;
    if (frames == 0)
        return true;
    device_->MakeCurrent();
    Reclaim();
    if (free_.empty()) {
        // All kMaxBuffers buffers are queued and still unplayed, so the samples are dropped rather
        // than the queue growing.
        if (buffers_.size() >= kMaxBuffers)
            return false;
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            return false;
        buffers_.push_back(buffer);
        free_.push_back(buffer);
    }
    const ALuint buffer = free_.back();
    free_.pop_back();
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                 static_cast<ALsizei>(frames * channels * sizeof(std::int16_t)), rate_);
    alSourceQueueBuffers(source_, 1, &buffer);
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // A source that has never played, or that ran dry and stopped, starts again here unless
    // paused.
    if (!paused_ && state != AL_PLAYING)
        alSourcePlay(source_);
    return true;
}

void OpenAlFedStream::SetGain(float gain)
{
    if (device_ == nullptr)
        return;
    device_->MakeCurrent();
    alSourcef(source_, AL_GAIN, std::max(gain, 0.0f));
}

void OpenAlFedStream::Pause(bool paused)
{
    if (device_ == nullptr || paused == paused_)
        return;
    device_->MakeCurrent();
    paused_ = paused;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // Pausing a source that is not playing only records the pause, so the next Feed does not start
    // it.
    if (paused && state == AL_PLAYING)
        alSourcePause(source_);
    else if (!paused && state == AL_PAUSED)
        alSourcePlay(source_);
}

} // namespace GAME::audio
