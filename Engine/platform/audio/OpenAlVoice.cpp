/*
 * Plays one decoded PCM image from a single OpenAL buffer on one OpenAL source, either placed in
 * space or kept on the listener. SetData loads the buffer before Start. SetRate sets the playback
 * speed as a pitch against the image's own rate. Start plays the buffer looped forever or queued
 * once per play. Stop pauses rather than stops, so PollEnd, called by the device, sends the end
 * notice only for a source that stopped by itself.
 */
#include "platform/audio/OpenAlVoice.h"

#include "platform/audio/OpenAlDevice.h"
#include "platform/audio/PcmImage.h"

#include <AL/al.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace GAME::audio {

OpenAlVoice::OpenAlVoice(OpenAlDevice& device, unsigned int source, bool threeD)
    : device_(&device), source_(source), threeD_(threeD)
{
    device.Watch(this);
    if (threeD_) {
        // Positioned sounds use world coordinates and the device's distance model at full rolloff.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
        // On the listener, whatever the distance model says.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

OpenAlVoice::~OpenAlVoice()
{
    if (device_ == nullptr)
        return;
    device_->MakeCurrent();
    alSourceStop(source_);
    // Unqueues the buffer so that it can be deleted.
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    if (buffer_ != 0)
        alDeleteBuffers(1, &buffer_);
    device_->Unwatch(this);
}

void OpenAlVoice::Detach()
{
    device_ = nullptr;
}

int OpenAlVoice::State() const
{
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state;
}

bool OpenAlVoice::SetData(const PcmImage& image)
{
    const std::size_t frames = image.GetFrameCount();
    // Data is loaded only before Start; an image with no frames or with more than two channels is
    // refused.
    if (device_ == nullptr || started_ || image.rate <= 0 || frames == 0 || (image.channels != 1 && image.channels != 2))
        return false;
    device_->MakeCurrent();

    const std::int16_t* samples = image.samples.data();
    int channels = image.channels;
    std::vector<std::int16_t> mono;
    if (threeD_ && channels == 2) {
        // OpenAL places only mono sources in space.
        mono.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = static_cast<std::int16_t>((samples[2 * i] + samples[2 * i + 1]) / 2);
        samples = mono.data();
        channels = 1;
    }
    const std::size_t bytes = frames * static_cast<std::size_t>(channels) * sizeof(std::int16_t);
    // alBufferData takes its size as an int.
    if (bytes > static_cast<std::size_t>(INT_MAX))
        return false;

    alGetError();
    // Later SetData calls reuse the one buffer.
    if (buffer_ == 0)
        alGenBuffers(1, &buffer_);
    alBufferData(buffer_, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples, static_cast<ALsizei>(bytes),
                 image.rate);
    if (alGetError() != AL_NO_ERROR)
        return false;
    imageRate_ = image.rate;
    frames_ = frames;
    // A rate set before the data takes effect now that the image rate is known.
    ApplyPitch();
    return true;
}

void OpenAlVoice::SetGain(float gain)
{
    if (device_ == nullptr)
        return;
    device_->MakeCurrent();
    alSourcef(source_, AL_GAIN, std::max(gain, 0.0f));
}

void OpenAlVoice::SetRate(int samplesPerSecond)
{
    if (samplesPerSecond <= 0)
        return;
    rate_ = samplesPerSecond;
    ApplyPitch();
}

void OpenAlVoice::ApplyPitch()
{
    if (device_ == nullptr || rate_ <= 0 || imageRate_ <= 0)
        return;
    device_->MakeCurrent();
    // Pitch is the requested rate over the image's rate: 22050 on a 44100 image plays at 0.5, an
    // octave lower and twice as long.
    alSourcef(source_, AL_PITCH, static_cast<float>(rate_) / static_cast<float>(imageRate_));
}

void OpenAlVoice::SetLoops(int count)
{
    loops_ = std::max(count, 0);
    if (device_ == nullptr || !started_)
        return;
    device_->MakeCurrent();
    // After Start only the looping flag changes; the buffers already queued stay as they are.
    alSourcei(source_, AL_LOOPING, loops_ == 0 ? AL_TRUE : AL_FALSE);
}

void OpenAlVoice::SetDistances(float maximum, float minimum)
{
    if (device_ == nullptr)
        return;
    device_->MakeCurrent();
    alSourcef(source_, AL_REFERENCE_DISTANCE, std::max(minimum, 0.0f));
    alSourcef(source_, AL_MAX_DISTANCE, std::max(maximum, 0.0f));
}

void OpenAlVoice::SetPosition(const Vec3& position)
{
    if (device_ == nullptr || !threeD_)
        return;
    device_->MakeCurrent();
    alSource3f(source_, AL_POSITION, position.x, position.y, position.z);
}

void OpenAlVoice::Start()
{
    if (device_ == nullptr || buffer_ == 0 || started_)
        return;
    device_->MakeCurrent();
    if (loops_ == 0) {
        alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer_));
        alSourcei(source_, AL_LOOPING, AL_TRUE);
    } else {
        // With loops_ at 3, the same buffer is queued three times, so it plays three times and
        // then stops by itself.
        const std::vector<ALuint> queue(static_cast<std::size_t>(loops_), buffer_);
        alSourcei(source_, AL_LOOPING, AL_FALSE);
        alSourceQueueBuffers(source_, static_cast<ALsizei>(queue.size()), queue.data());
    }
    alSourcePlay(source_);
    started_ = true;
    ended_ = false;
}

void OpenAlVoice::Stop()
{
    if (device_ == nullptr || !started_)
        return;
    device_->MakeCurrent();
    // Pausing keeps the source from reaching AL_STOPPED, so a stopped voice sends no end notice.
    alSourcePause(source_);
}

void OpenAlVoice::Resume()
{
    if (device_ == nullptr || !started_)
        return;
    device_->MakeCurrent();
    // Playing a source that plays would start it again from the beginning.
    if (State() == AL_PAUSED)
        alSourcePlay(source_);
}

int OpenAlVoice::GetLengthMs() const
{
    const int rate = rate_ > 0 ? rate_ : imageRate_;
    // Uses the playback rate when one is set: 88200 frames give 2000 ms at 44100 and 4000 ms at
    // 22050. Loops are not counted.
    return rate > 0 ? static_cast<int>(static_cast<std::int64_t>(frames_) * 1000 / rate) : 0;
}

void OpenAlVoice::PollEnd()
{
    if (device_ == nullptr || !started_ || ended_)
        return;
    if (State() != AL_STOPPED)
        return;
    // Set before sending, so that a later poll does not send the notice again.
    ended_ = true;
    notice_.Send();
}

} // namespace GAME::audio
