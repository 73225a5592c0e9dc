/*
 * Checks in memory whether a sound file is a PCM WAV, an ADPCM WAV or a layer III MP3, then
 * decodes it fully into 16-bit samples. SniffKind reads the raw bytes, walking the RIFF chunks or
 * checking an MPEG frame header after any ID3v2 tag. Decode uses that result and the WAVE
 * data-chunk check to reject files early with a logged reason, before a SoundFileReader does the
 * decoding. The decoded length is capped at kMaxDecodedSeconds. The sample buffer is sized from
 * the header's claim, bounded by the file's size and that cap.
 */
#include "platform/audio/Decoder.h"

#include "core/system/Log.h"
#include "platform/audio/PcmImage.h"
#include "platform/audio/SoundFileReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace GAME::audio {

namespace {

constexpr std::uint16_t kWavePcm = 0x0001;
constexpr std::uint16_t kWaveMsAdpcm = 0x0002;
constexpr std::uint16_t kWaveImaAdpcm = 0x0011;
constexpr std::uint16_t kWaveExtensible = 0xFFFE;
// Frames asked for per read; the buffer always keeps room for one more read of this many frames.
constexpr std::size_t kReadFrames = 16384;

// Little-endian, the byte order of RIFF and WAVE fields.
std::uint32_t ReadLE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t ReadLE16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// What the chunks of a RIFF WAVE file say about its format and its sample data.
struct WaveLayout {
    std::optional<std::uint16_t> formatTag;
    bool hasData = false;
    bool dataComplete = false;
};

std::optional<WaveLayout> ReadWaveLayout(const unsigned char* bytes, std::size_t size)
{
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WaveLayout layout;
    std::uint64_t position = 12;
    // Each chunk is an 8-byte header (a four-letter id and a 32-bit length) followed by its body,
    // and the walk ends when fewer than 8 bytes remain. The position is 64-bit, so a length near
    // 2^32 cannot wrap it back into the buffer.
    while (position + 8 <= size) {
        const unsigned char* chunk = bytes + position;
        const std::uint64_t body = position + 8;
        const std::uint64_t length = ReadLE32(chunk + 4);
        // How many body bytes the file actually has, which may be fewer than the length claims.
        const std::uint64_t present = size - body;
        // Only the first fmt chunk counts, and only when at least its 2-byte format tag is
        // present.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 2 && present >= 2 && !layout.formatTag) {
            std::uint16_t tag = ReadLE16(bytes + body);
            // The extensible form names the real format in the first two bytes of its GUID.
            if (tag == kWaveExtensible)
                tag = length >= 26 && present >= 26 ? ReadLE16(bytes + body + 24) : 0;
            layout.formatTag = tag;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !layout.hasData) {
            layout.hasData = true;
            // Complete when the declared data length fits in the bytes after the chunk header.
            layout.dataComplete = length <= present;
        }
        // An odd-length body is followed by a pad byte: a chunk at 12 with length 7 puts the next
        // one at 12 + 8 + 7 + 1 = 28.
        position = body + length + (length & 1);
    }
    return layout;
}

// An MPEG audio frame header of layer III at `p` (four bytes).
bool IsLayer3FrameHeader(const unsigned char* p)
{
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    // All 11 sync bits must be set. Version value 1 is reserved, layer value 1 means layer III,
    // and bitrate index 15 and sample-rate index 3 are invalid.
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && version != 1 && layer == 1 && bitrate != 15 && rate != 3;
}

bool IsMp3(const unsigned char* bytes, std::size_t size)
{
    std::uint64_t start = 0;
    // An ID3v2 tag first: its size is written 7 bits a byte, plus 10 bytes of header and 10 of
    // footer when the footer flag is set.
    if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0) {
        std::uint32_t tagSize = 0;
        for (int i = 6; i < 10; ++i) {
            if (bytes[i] & 0x80)
                return false;
            // Example: size bytes 00 00 02 01 give 2 × 128 + 1 = 257, so the frame header is
            // looked for at 267, or at 277 with a footer.
            tagSize = tagSize << 7 | bytes[i];
        }
        start = std::uint64_t(tagSize) + 10 + ((bytes[5] & 0x10) != 0 ? 10 : 0);
    }
    // Only the single frame header at the computed start is checked.
    return start + 4 <= size && IsLayer3FrameHeader(bytes + start);
}

const char* KindName(SoundFileType kind)
{
    return kind == SOUND_FILE_MP3 ? "MP3" : "WAV";
}

} // namespace

SoundFileType SniffKind(const void* data, std::size_t size)
{
    if (data == nullptr)
        return SOUND_FILE_UNKNOWN;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A RIFF WAVE file is never tried as MP3: an unknown or missing format tag makes it unknown.
    if (const std::optional<WaveLayout> wave = ReadWaveLayout(bytes, size)) {
        if (wave->formatTag == kWavePcm)
            return SOUND_FILE_PCM_WAV;
        if (wave->formatTag == kWaveMsAdpcm || wave->formatTag == kWaveImaAdpcm)
            return SOUND_FILE_ADPCM_WAV;
        return SOUND_FILE_UNKNOWN;
    }
    return IsMp3(bytes, size) ? SOUND_FILE_MP3 : SOUND_FILE_UNKNOWN;
}

bool Decode(const void* data, std::size_t size, const std::string& name, PcmImage& image)
{
    // Cleared first, so a failed decode leaves an empty image.
    image = PcmImage();
    const SoundFileType kind = SniffKind(data, size);
    if (kind == SOUND_FILE_UNKNOWN) {
        LogMessage(LOG_ERROR, "Sound file '%s' is not a PCM WAV, ADPCM WAV or MP3 file", name.c_str());
        return false;
    }
    if (kind != SOUND_FILE_MP3) {
        // The layout is present here, since SniffKind returns a WAV kind only after parsing it.
        const std::optional<WaveLayout> wave = ReadWaveLayout(static_cast<const unsigned char*>(data), size);
        if (!wave->hasData || !wave->dataComplete) {
            LogMessage(LOG_ERROR, "Sound file '%s' is truncated", name.c_str());
            return false;
        }
    }

    const std::unique_ptr<SoundFileReader> reader = SoundFileReader::OpenMemory(data, size);
    if (reader == nullptr || !reader->IsPlayableKind()) {
        LogMessage(LOG_ERROR, "Sound file '%s' could not be decoded as %s", name.c_str(), KindName(kind));
        return false;
    }
    const int channels = reader->GetChannels();
    const int rate = reader->GetRate();
    if (channels < 1 || channels > 2) {
        LogMessage(LOG_ERROR, "Sound file '%s' has %d channels; 1 or 2 can be played", name.c_str(), channels);
        return false;
    }
    if (rate <= 0) {
        LogMessage(LOG_ERROR, "Sound file '%s' has no sample rate", name.c_str());
        return false;
    }

    const std::int64_t maxFrames = std::int64_t(kMaxDecodedSeconds) * rate;
    const std::int64_t claimed = reader->GetFrameCount();
    const auto tooLong = [&] {
        LogMessage(LOG_ERROR, "Sound file '%s' holds more than %d seconds of sound", name.c_str(), kMaxDecodedSeconds);
        return false;
    };
    // A claim of INT64_MAX / 2 or more is not rejected here; the read loop still enforces the
    // limit.
    if (claimed > maxFrames && claimed < INT64_MAX / 2)
        return tooLong();

    // Room for what the header claims, but never more than the bytes could decode to, so that a
    // lying header costs nothing. Reads go straight into the buffer, which grows only when the
    // header said too little.
    const auto samplesPer = static_cast<std::size_t>(channels);
    // Example: a mono file of 10,000 bytes that claims 1,000,000 frames first gets room for 40,000
    // + 16,384 samples.
    const std::int64_t plausible = std::max<std::int64_t>(0, std::min<std::int64_t>({claimed, maxFrames, std::int64_t(size) * 4}));
    std::vector<std::int16_t> samples((static_cast<std::size_t>(plausible) + kReadFrames) * samplesPer);
    std::size_t frames = 0;
    for (;;) {
        // Grows by doubling, or to one read past the frames so far when doubling is not enough.
        if ((frames + kReadFrames) * samplesPer > samples.size())
            samples.resize(std::max(samples.size() * 2, (frames + kReadFrames) * samplesPer));
        const std::size_t read = reader->Read(samples.data() + frames * samplesPer, kReadFrames);
        frames += read;
        // Checked after each read, so at most one read's worth beyond the limit is decoded before
        // giving up.
        if (std::int64_t(frames) > maxFrames)
            return tooLong();
        // A short read marks the end of the stream.
        if (read < kReadFrames)
            break;
    }
    samples.resize(frames * samplesPer);
    // Give back what a header that said too little made the buffer grow by.
    if (samples.capacity() > samples.size() + samples.size() / 4)
        samples.shrink_to_fit();
    // An empty decode is rejected only after reading, since the header's count is not relied on.
    if (frames == 0) {
        LogMessage(LOG_ERROR, "Sound file '%s' holds no sound", name.c_str());
        return false;
    }
    image.rate = rate;
    image.channels = channels;
    image.samples = std::move(samples);
    return true;
}

} // namespace GAME::audio
