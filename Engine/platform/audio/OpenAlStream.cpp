/*
 * Streams a sound file from the file system through one OpenAL source and a ring of kBufferCount
 * buffers. Open checks the file and reader and builds the stream. Start fills and queues as many
 * buffers as the file gives, then plays. Service takes back each played buffer, refills it through
 * Fill and queues it again. Fill rewinds the reader while plays are left; once nothing is left it
 * marks the stream exhausted, and PollEnd, called by the device, sends the end notice when the
 * source then stops.
 */
#include "platform/audio/OpenAlStream.h"

#include "data/files/FileSystem.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/audio/SoundFileReader.h"

#include <AL/al.h>

#include <algorithm>

namespace GAME::audio {

std::unique_ptr<OpenAlStream> OpenAlStream::Open(OpenAlDevice& device, const std::string& name, FileSystem& files)
{
    File* file = files.OpenFile(name, FILE_MODE_READ);
    if (file == nullptr)
        return nullptr;
    std::unique_ptr<SoundFileReader> reader = SoundFileReader::OpenFile(*file);
    if (reader == nullptr || !reader->IsPlayableKind() || reader->GetRate() <= 0 || reader->GetChannels() < 1 ||
        reader->GetChannels() > 2) {
        // The reader is released before the file it reads from is closed.
        reader.reset();
        files.CloseFile(file);
        return nullptr;
    }
    std::unique_ptr<OpenAlStream> stream(new OpenAlStream(device, files, file, std::move(reader)));
    // The constructor leaves source_ at zero when OpenAL gave no source or no buffers; the
    // destructor then only closes the file.
    if (stream->source_ == 0)
        return nullptr;
    return stream;
}

// stretch_ holds one buffer's frames interleaved: 8192 frames, which is 16384 samples for stereo.
OpenAlStream::OpenAlStream(OpenAlDevice& device, FileSystem& files, File* file, std::unique_ptr<SoundFileReader> reader)
    : device_(&device), files_(files), file_(file), reader_(std::move(reader)),
      stretch_(kBufferFrames * static_cast<std::size_t>(reader_->GetChannels()))
{
    device.MakeCurrent();
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return;
    alGenBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    if (alGetError() != AL_NO_ERROR) {
        // A failed buffer allocation gives the source back, leaving source_ at zero.
        alDeleteSources(1, &source);
        return;
    }
    source_ = source;
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
    device.Watch(this);
}

OpenAlStream::~OpenAlStream()
{
    if (device_ != nullptr && source_ != 0) {
        device_->MakeCurrent();
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
        alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
        device_->Unwatch(this);
    }
    reader_.reset();
    files_.CloseFile(file_);
}

void OpenAlStream::Detach()
{
    device_ = nullptr;
}

int OpenAlStream::State() const
{
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state;
}

bool OpenAlStream::Fill(unsigned int buffer)
{
    const auto channels = static_cast<std::size_t>(reader_->GetChannels());
    std::size_t frames = 0;
    bool readSincePlayStarted = true;
    // Reads on after a rewind into the same buffer, so a loop point falls inside a buffer rather
    // than leaving a short one between plays.
    while (frames < kBufferFrames) {
        const std::size_t read = reader_->Read(stretch_.data() + frames * channels, kBufferFrames - frames);
        frames += read;
        if (read > 0) {
            readSincePlayStarted = true;
            continue;
        }
        // At the end: round again while plays are left, unless a whole play gave nothing.
        const bool playsLeft = loops_ == 0 || playsStarted_ < loops_;
        // With loops_ at 3, the end is met with playsStarted_ at 1 and then 2, rewinding each
        // time, and the loop breaks at 3, giving three plays; with loops_ at 0 the plays never run
        // out. A play that read no frames also breaks the loop, so an empty file cannot spin
        // forever.
        if (!playsLeft || !readSincePlayStarted || !reader_->Rewind())
            break;
        ++playsStarted_;
        readSincePlayStarted = false;
    }
    // Zero frames means the file is spent, and later Service calls stop refilling.
    if (frames == 0) {
        exhausted_ = true;
        return false;
    }
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, stretch_.data(),
                 static_cast<ALsizei>(frames * channels * sizeof(std::int16_t)), reader_->GetRate());
    return true;
}

void OpenAlStream::SetGain(float gain)
{
    if (device_ == nullptr)
        return;
    device_->MakeCurrent();
    alSourcef(source_, AL_GAIN, std::max(gain, 0.0f));
}

void OpenAlStream::Start()
{
    if (device_ == nullptr || started_)
        return;
    device_->MakeCurrent();
    for (const ALuint buffer : buffers_) {
        if (!Fill(buffer))
            break;
        alSourceQueueBuffers(source_, 1, &buffer);
    }
    alSourcePlay(source_);
    started_ = true;
}

void OpenAlStream::Pause(bool paused)
{
    if (device_ == nullptr || !started_)
        return;
    device_->MakeCurrent();
    paused_ = paused;
    // Unpausing plays only a paused source; a stopped one is left to Service.
    if (paused)
        alSourcePause(source_);
    else if (State() == AL_PAUSED)
        alSourcePlay(source_);
}

void OpenAlStream::Service()
{
    if (device_ == nullptr || !started_ || ended_)
        return;
    device_->MakeCurrent();
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        // Once the stream is exhausted, played buffers stay off the queue, so the queue empties
        // and the source stops.
        if (!exhausted_ && Fill(buffer))
            alSourceQueueBuffers(source_, 1, &buffer);
    }
    // A source that ran dry before the next stretch arrived stops; it goes on once refilled.
    ALint queued = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    // The queued > 0 test keeps an exhausted stream stopped, so that PollEnd can see it end.
    if (!paused_ && queued > 0 && State() == AL_STOPPED)
        alSourcePlay(source_);
}

void OpenAlStream::PollEnd()
{
    if (device_ == nullptr || !started_ || ended_ || !exhausted_)
        return;
    if (State() != AL_STOPPED)
        return;
    // ended_ is set before sending, so the notice goes out once and Service stops as well.
    ended_ = true;
    notice_.Send();
}

int OpenAlStream::GetLengthMs() const
{
    const std::int64_t frames = reader_->GetFrameCount();
    // The bound keeps frames * 1000 from overflowing; 441000 frames at 44100 give 10000 ms. The
    // length covers one play, whatever loops_ says.
    if (frames <= 0 || frames >= INT64_MAX / 1000)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(frames * 1000 / reader_->GetRate(), INT32_MAX));
}

} // namespace GAME::audio
