#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct sf_private_tag;

namespace GAME {
class File;
}

namespace GAME::audio {

// Decodes a sound file (PCM or ADPCM WAV, MP3) to 16-bit samples through libsndfile, reading its
// bytes from memory or from an open file of the file system. Whatever it reads from must outlive
// it. One thread at a time.
class GAME_API SoundFileReader {
public:
    // Null when the bytes are not a file the decoder can read.
    static std::unique_ptr<SoundFileReader> OpenMemory(const void* data, std::size_t size);
    static std::unique_ptr<SoundFileReader> OpenFile(File& file);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int GetRate() const { return rate_; }
    int GetChannels() const { return channels_; }
    // What the file claims; the data may end sooner.
    std::int64_t GetFrameCount() const { return frames_; }
    // Whether the decoder read the file as one of the kinds the engine plays: PCM, IMA or MS ADPCM
    // WAV, or MPEG layer III.
    bool IsPlayableKind() const;
    // Reads up to `frames` frames (frames × channels samples) and returns how many it read: fewer
    // only at the end of the data or on a decoding error.
    std::size_t Read(std::int16_t* out, std::size_t frames);
    bool Rewind();

private:
    struct Input;

    SoundFileReader(std::unique_ptr<Input> input);
    bool Open();

    std::unique_ptr<Input> input_;
    sf_private_tag* file_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int format_ = 0;
    std::int64_t frames_ = 0;
};

} // namespace GAME::audio
