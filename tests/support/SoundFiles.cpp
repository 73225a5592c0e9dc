/*
 * Makes test sound data. MakeTone fills interleaved 16-bit samples, and MakePcmWav writes a
 * 44-byte-header WAV by hand. The other makers pass the samples to libsndfile, which writes
 * through the Output callbacks into a string. Encode throws when libsndfile cannot open the format
 * for writing.
 */
#include "support/SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace GAME::TestSupport {

namespace {

// Appends the low `bytes` bytes, least significant first; for example, 0x12345678 with 4 gives 78
// 56 34 12.
void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// libsndfile writes into a string through its virtual input and output.
struct Output {
    // A write after a seek past the end grows the string, and the gap fills with zero bytes.
    std::string bytes;
    sf_count_t position = 0;

    static sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<Output*>(user)->bytes.size()); }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        Output& out = *static_cast<Output*>(user);
        // whence picks the base: the current position, the end of the data, or otherwise the
        // start. A negative result clamps to 0.
        const sf_count_t base = whence == SEEK_CUR ? out.position : whence == SEEK_END ? Length(user) : 0;
        out.position = std::max<sf_count_t>(0, base + offset);
        return out.position;
    }
    static sf_count_t Read(void* data, sf_count_t count, void* user)
    {
        Output& out = *static_cast<Output*>(user);
        // Reads stop at the end of the written data, so a position past the end reads 0 bytes.
        const sf_count_t size = std::max<sf_count_t>(0, std::min(count, Length(user) - out.position));
        std::memcpy(data, out.bytes.data() + out.position, static_cast<std::size_t>(size));
        out.position += size;
        return size;
    }
    static sf_count_t Write(const void* data, sf_count_t count, void* user)
    {
        Output& out = *static_cast<Output*>(user);
        const auto end = static_cast<std::size_t>(out.position + count);
        if (end > out.bytes.size())
            out.bytes.resize(end);
        std::memcpy(out.bytes.data() + out.position, data, static_cast<std::size_t>(count));
        out.position += count;
        return count;
    }
    static sf_count_t Tell(void* user) { return static_cast<Output*>(user)->position; }
};

std::string Encode(int format, int rate, int channels, const std::vector<std::int16_t>& samples)
{
    SF_VIRTUAL_IO calls = {&Output::Length, &Output::Seek, &Output::Read, &Output::Write, &Output::Tell};
    Output out;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, &out);
    if (file == nullptr)
        throw std::runtime_error(std::string("libsndfile cannot write the fixture: ") + sf_strerror(nullptr));
    // Frames are the samples divided by channels, so a trailing partial frame is not written.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
    return out.bytes;
}

} // namespace

std::vector<std::int16_t> MakeTone(double frequency, int rate, int channels, std::size_t frames, double amplitude)
{
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // For example, f = 1000, rate = 8000, i = 2 is a quarter period, which gives amplitude ×
        // 32767.
        const double value = amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate);
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

std::string MakePcmWav(int rate, int channels, const std::vector<std::int16_t>& samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size counts everything after this field: 36 bytes of "WAVE", the fmt chunk and the
    // data header, plus the data.
    PutLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);
    // Format 1 is integer PCM, followed by channels, rate, byte rate (rate × channels × 2) and
    // block align (channels × 2).
    PutLE(out, 1, 2);
    PutLE(out, static_cast<std::uint32_t>(channels), 2);
    PutLE(out, static_cast<std::uint32_t>(rate), 4);
    PutLE(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
    PutLE(out, static_cast<std::uint32_t>(channels * 2), 2);
    PutLE(out, 16, 2);
    out += "data";
    PutLE(out, dataBytes, 4);
    for (const std::int16_t sample : samples)
        PutLE(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

std::string MakeImaAdpcmWav(int rate, int channels, const std::vector<std::int16_t>& samples)
{
    return Encode(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, rate, channels, samples);
}

std::string MakeMsAdpcmWav(int rate, int channels, const std::vector<std::int16_t>& samples)
{
    return Encode(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, rate, channels, samples);
}

std::string MakeMp3(int rate, int channels, const std::vector<std::int16_t>& samples)
{
    return Encode(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, channels, samples);
}

} // namespace GAME::TestSupport
