#pragma once

#include "core/EngineApi.h"
#include "platform/audio/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
class File;
class FileSystem;
} // namespace GAME

namespace GAME::audio {

class OpenAlDevice;
class SoundFileReader;

// A stream on one OpenAL source fed from a small ring of buffers, each refilled by Service with
// the next stretch of the file decoded through the file system. Main thread only.
class GAME_API OpenAlStream : public Stream {
public:
    // Null when the file cannot be opened or is not a sound file the engine plays.
    static std::unique_ptr<OpenAlStream> Open(OpenAlDevice& device, const std::string& name, FileSystem& files);
    ~OpenAlStream() override;
    OpenAlStream(const OpenAlStream&) = delete;
    OpenAlStream& operator=(const OpenAlStream&) = delete;

    void SetLoops(int count) override { loops_ = count < 0 ? 1 : count; }
    void SetGain(float gain) override;
    void Start() override;
    void Pause(bool paused) override;
    void Service() override;
    int GetLengthMs() const override;
    void SetEndNotice(const EndNotice& notice) override { notice_ = notice; }

    // For the device: sends the end notice once every stretch has played.
    void PollEnd();
    // For the device as it closes: the OpenAL objects are gone.
    void Detach();

private:
    static constexpr std::size_t kBufferCount = 4;
    static constexpr std::size_t kBufferFrames = 8192;

    OpenAlStream(OpenAlDevice& device, FileSystem& files, File* file, std::unique_ptr<SoundFileReader> reader);
    // Decodes the next stretch into the buffer, going round again while plays are left; false
    // when nothing is left.
    bool Fill(unsigned int buffer);
    int State() const;

    OpenAlDevice* device_; // null once detached
    FileSystem& files_;
    File* file_; // closed through files_
    std::unique_ptr<SoundFileReader> reader_;
    unsigned int source_ = 0;
    std::array<unsigned int, kBufferCount> buffers_{};
    std::vector<std::int16_t> stretch_;
    int loops_ = 1;
    int playsStarted_ = 1;
    bool started_ = false;
    bool paused_ = false;
    bool exhausted_ = false;
    bool ended_ = false;
    EndNotice notice_;
};

} // namespace GAME::audio
