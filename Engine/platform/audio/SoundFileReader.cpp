/*
 * Adapts either a block of memory or an engine File to libsndfile's virtual I/O, so the decoder
 * can open and read sound data from either. OpenMemory and OpenFile each build an Input, give it
 * to a new reader and call Open. Open registers Input's static callbacks with sf_open_virtual and
 * records the rate, channel count, format and frame count that libsndfile reports. A failed open
 * yields null. After that, Read pulls interleaved 16-bit frames through sf_readf_short and Rewind
 * seeks back to the first frame. The reader owns its Input and keeps it alive, since libsndfile
 * holds it as user data until sf_close in the destructor.
 */
#include "platform/audio/SoundFileReader.h"

#include "data/files/File.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace GAME::audio {

// The bytes libsndfile reads: a block of memory, or a file read through its lock. Reads stop at
// the end of the data, so the decoder never asks for bytes that are not there.
struct SoundFileReader::Input {
    const unsigned char* memory = nullptr;
    File* file = nullptr;
    sf_count_t length = 0;
    sf_count_t position = 0;

    // libsndfile calls these through SF_VIRTUAL_IO with the Input as its user pointer. Length
    // reports the whole data size, which is fixed at open.
    static sf_count_t Length(void* user) { return static_cast<Input*>(user)->length; }

    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        Input& input = *static_cast<Input*>(user);
        sf_count_t base = 0;
        if (whence == SEEK_CUR)
            base = input.position;
        else if (whence == SEEK_END)
            base = input.length;
        else if (whence != SEEK_SET)
            return -1;
        // Clamped to the data: the decoders probe with seeks past either end.
        const sf_count_t target = offset > 0 && base > INT64_MAX - offset ? input.length : base + offset;
        // The overflow test keeps base + offset from wrapping past INT64_MAX; such a seek lands at
        // the end. Example: with length 100, SEEK_CUR from 90 by 30 gives 120, clamped to 100, and
        // SEEK_SET by -5 gives 0. Any whence other than SET, CUR or END fails with -1.
        input.position = std::clamp<sf_count_t>(target, 0, input.length);
        return input.position;
    }

    static sf_count_t Read(void* out, sf_count_t count, void* user)
    {
        Input& input = *static_cast<Input*>(user);
        // Shortens the request to what is left, so a read at the end returns 0, which ends the
        // data for libsndfile. Example: length 100, position 96 and count 10 read 4 bytes.
        const sf_count_t size = std::min(count, input.length - input.position);
        if (size <= 0)
            return 0;
        if (input.memory != nullptr) {
            std::memcpy(out, input.memory + input.position, static_cast<std::size_t>(size));
        } else {
            // Only the requested span is locked, copied out and unlocked at once. A failed lock
            // reports 0 bytes and leaves the position where it was.
            const void* bytes = input.file->Lock(static_cast<std::uint32_t>(input.position), static_cast<std::uint32_t>(size));
            if (bytes == nullptr)
                return 0;
            std::memcpy(out, bytes, static_cast<std::size_t>(size));
            input.file->Unlock();
        }
        input.position += size;
        return size;
    }

    // The data is opened for reading only, so writes take nothing.
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return static_cast<Input*>(user)->position; }
};

std::unique_ptr<SoundFileReader> SoundFileReader::OpenMemory(const void* data, std::size_t size)
{
    // Larger sizes could not be held in sf_count_t.
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT64_MAX))
        return nullptr;
    auto input = std::make_unique<Input>();
    input->memory = static_cast<const unsigned char*>(data);
    input->length = static_cast<sf_count_t>(size);
    std::unique_ptr<SoundFileReader> reader(new SoundFileReader(std::move(input)));
    return reader->Open() ? std::move(reader) : nullptr;
}

std::unique_ptr<SoundFileReader> SoundFileReader::OpenFile(File& file)
{
    auto input = std::make_unique<Input>();
    input->file = &file;
    input->length = file.GetLength();
    // An empty file is refused before libsndfile sees it.
    if (input->length == 0)
        return nullptr;
    std::unique_ptr<SoundFileReader> reader(new SoundFileReader(std::move(input)));
    return reader->Open() ? std::move(reader) : nullptr;
}

SoundFileReader::SoundFileReader(std::unique_ptr<Input> input) : input_(std::move(input)) {}

SoundFileReader::~SoundFileReader()
{
    if (file_ != nullptr)
        sf_close(file_);
}

bool SoundFileReader::Open()
{
    // One static callback table serves every reader; only the user pointer differs between them.
    static SF_VIRTUAL_IO calls = {&Input::Length, &Input::Seek, &Input::Read, &Input::Write, &Input::Tell};
    SF_INFO info{};
    file_ = sf_open_virtual(&calls, SFM_READ, &info, input_.get());
    if (file_ == nullptr)
        return false;
    rate_ = info.samplerate;
    channels_ = info.channels;
    format_ = info.format;
    frames_ = info.frames;
    return true;
}

bool SoundFileReader::IsPlayableKind() const
{
    // The major type and the subtype are separate bit fields of the format that libsndfile
    // reported at open.
    const int type = format_ & SF_FORMAT_TYPEMASK;
    const int subtype = format_ & SF_FORMAT_SUBMASK;
    if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) {
        switch (subtype) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
            return true;
        default:
            return false;
        }
    }
    return type == SF_FORMAT_MPEG && subtype == SF_FORMAT_MPEG_LAYER_III;
}

std::size_t SoundFileReader::Read(std::int16_t* out, std::size_t frames)
{
    if (frames == 0)
        return 0;
    const sf_count_t read = sf_readf_short(file_, out, static_cast<sf_count_t>(frames));
    // Both a negative count and a zero count from libsndfile become 0 frames read.
    return read > 0 ? static_cast<std::size_t>(read) : 0;
}

bool SoundFileReader::Rewind()
{
    // sf_seek returns the new frame offset, so 0 means the seek reached the first frame.
    return sf_seek(file_, 0, SEEK_SET) == 0;
}

} // namespace GAME::audio
