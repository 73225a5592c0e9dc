/*
 * Streams the engine's sound through one OpenAL Soft device and context. Open creates them, either
 * on the system output or on a loopback device that mixes only when Render is called. Close
 * detaches every watched voice and stream, then destroys the context and the device. Voices,
 * streams and fed streams register through Watch and leave through Unwatch, and Service polls the
 * voices and streams among them for their end each frame. Every call that touches OpenAL first
 * makes this context current, since OpenAL acts on whichever context is current.
 */
#include "platform/audio/OpenAlDevice.h"

#include "core/system/Log.h"
#include "data/files/FileSystem.h"
#include "platform/audio/OpenAlFedStream.h"
#include "platform/audio/OpenAlStream.h"
#include "platform/audio/OpenAlVoice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

namespace GAME::audio {

namespace {

// Removes one occurrence by moving the last entry into its place, so the list's order is not kept;
// an item not in the list is ignored.
template <class T>
void Remove(std::vector<T*>& list, T* item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return;
    *found = list.back();
    list.pop_back();
}

} // namespace

OpenAlDevice::OpenAlDevice(Output output) : output_(output) {}

OpenAlDevice::~OpenAlDevice()
{
    Close();
}

bool OpenAlDevice::Open(int samplesPerSecond)
{
    // An open device stays as it is, even when asked for another rate.
    if (IsOpen())
        return true;
    std::vector<ALCint> attributes = {ALC_FREQUENCY, samplesPerSecond};
    if (output_ == OUTPUT_LOOPBACK) {
        device_ = alcLoopbackOpenDeviceSOFT(nullptr);
        // Loopback mixes stereo 32-bit floats without HRTF or output limiter, the layout that
        // Render writes into its float array.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT,
                                             ALC_FALSE});
    } else {
        device_ = alcOpenDevice(nullptr);
    }
    if (device_ == nullptr)
        return false;
    // alcCreateContext reads the attribute list up to this terminating zero.
    attributes.push_back(0);
    context_ = alcCreateContext(device_, attributes.data());
    if (context_ == nullptr) {
        // Without a context the device is closed again, so a failed Open leaves nothing open.
        alcCloseDevice(device_);
        device_ = nullptr;
        return false;
    }
    MakeCurrent();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    const ALCchar* specifier = alcGetString(device_, ALC_DEVICE_SPECIFIER);
    const std::string output = specifier != nullptr ? specifier : "";
    // The name always mentions OpenAL Soft: a specifier that already names it is kept, and any
    // other is prefixed.
    name_ = output.find("OpenAL Soft") != std::string::npos ? output : "OpenAL Soft on " + output;
    return true;
}

void OpenAlDevice::Close()
{
    if (!IsOpen())
        return;
    // Voices and streams still alive lose their OpenAL objects with the context.
    MakeCurrent();
    // Detaching first makes the live objects' methods and destructors skip OpenAL, because their
    // sources and buffers die with the context below.
    for (OpenAlVoice* voice : voices_)
        voice->Detach();
    for (OpenAlStream* stream : streams_)
        stream->Detach();
    for (OpenAlFedStream* stream : fedStreams_)
        stream->Detach();
    voices_.clear();
    streams_.clear();
    fedStreams_.clear();
    // The context stops being current before it is destroyed.
    if (alcGetCurrentContext() == context_)
        alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
    context_ = nullptr;
    device_ = nullptr;
}

void OpenAlDevice::MakeCurrent() const
{
    // Switches only when another context is current.
    if (context_ != nullptr && alcGetCurrentContext() != context_)
        alcMakeContextCurrent(context_);
}

void OpenAlDevice::SetMasterGain(float gain)
{
    if (!IsOpen())
        return;
    MakeCurrent();
    alListenerf(AL_GAIN, std::max(gain, 0.0f));
}

void OpenAlDevice::SetListenerPosition(const Vec3& position)
{
    if (!IsOpen())
        return;
    MakeCurrent();
    alListener3f(AL_POSITION, position.x, position.y, position.z);
}

void OpenAlDevice::SetListenerOrientation(const Vec3& facing, const Vec3& up)
{
    if (!IsOpen())
        return;
    MakeCurrent();
    const ALfloat orientation[6] = {facing.x, facing.y, facing.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

std::unique_ptr<Voice> OpenAlDevice::CreateVoice(bool threeD)
{
    if (!IsOpen())
        return nullptr;
    MakeCurrent();
    // Clears any earlier error so that the check below sees only alGenSources.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    return std::make_unique<OpenAlVoice>(*this, source, threeD);
}

std::unique_ptr<Stream> OpenAlDevice::OpenStream(const std::string& name, FileSystem& files)
{
    if (!IsOpen())
        return nullptr;
    MakeCurrent();
    std::unique_ptr<Stream> stream = OpenAlStream::Open(*this, name, files);
    if (stream == nullptr)
        LogMessage(LOG_ERROR, "Couldn't open sound stream '%s'", name.c_str());
    return stream;
}

std::unique_ptr<FedStream> OpenAlDevice::CreateFedStream(int rate, int channels)
{
    if (!IsOpen())
        return nullptr;
    return OpenAlFedStream::Create(*this, rate, channels);
}

void OpenAlDevice::Service()
{
    if (!IsOpen())
        return;
    MakeCurrent();
    // Fed streams are not polled: they carry no end notice.
    for (OpenAlVoice* voice : voices_)
        voice->PollEnd();
    for (OpenAlStream* stream : streams_)
        stream->PollEnd();
}

void OpenAlDevice::Render(float* out, int frames)
{
    // Nothing is written for the system output or for a frame count of zero or less.
    if (output_ != OUTPUT_LOOPBACK || !IsOpen() || frames <= 0)
        return;
    MakeCurrent();
    alcRenderSamplesSOFT(device_, out, frames);
}

void OpenAlDevice::Watch(OpenAlVoice* voice)
{
    // The device keeps only the pointer; each object unwatches itself in its destructor.
    voices_.push_back(voice);
}

void OpenAlDevice::Unwatch(OpenAlVoice* voice)
{
    Remove(voices_, voice);
}

void OpenAlDevice::Watch(OpenAlStream* stream)
{
    streams_.push_back(stream);
}

void OpenAlDevice::Unwatch(OpenAlStream* stream)
{
    Remove(streams_, stream);
}

void OpenAlDevice::Watch(OpenAlFedStream* stream)
{
    fedStreams_.push_back(stream);
}

void OpenAlDevice::Unwatch(OpenAlFedStream* stream)
{
    Remove(fedStreams_, stream);
}

} // namespace GAME::audio
