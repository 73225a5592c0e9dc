/*
 * These tests drive audio::Decode, which turns a whole file held in memory into a PcmImage of
 * rate, channels and 16-bit samples. audio::SniffKind judges the kind of a file from its bytes
 * alone. Test files come from the support generators, so each case controls its exact bytes.
 * Failed decodes must clear the image and log a line through the TestEngine. SoundResource wraps
 * decoding with the manager's memory count and with the load state, and SoundDescriptor's
 * SetDefault resets only some of its fields.
 */
#include "platform/SoundDescriptor.h"
#include "platform/SoundResource.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/PcmImage.h"

#include "support/SoundFiles.h"
#include "support/TestEngine.h"
#include "support/TestResource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace GAME {
namespace {

using audio::PcmImage;
using TestSupport::MakeImaAdpcmWav;
using TestSupport::MakeMp3;
using TestSupport::MakeMsAdpcmWav;
using TestSupport::MakePcmWav;
using TestSupport::MakeTone;
using TestSupport::TestEngine;

bool DecodeBytes(const std::string& bytes, PcmImage& image)
{
    // Every call uses the name "test.wav", so the decoder must find the real kind from the
    // content, not the extension.
    return audio::Decode(bytes.data(), bytes.size(), "test.wav", image);
}

TEST(SoundDecodeTest, PcmWavDecodesToItsExactSamples)
{
    // Both channel counts are checked. The first two samples are set to the 16-bit extremes, so
    // exact equality shows PCM is passed through unaltered. The length is 300 frames at 22050 Hz:
    // 300000 / 22050 = 13.6, and 13 shows the milliseconds are truncated.
    for (const int channels : {1, 2}) {
        std::vector<std::int16_t> samples = MakeTone(440.0, 22050, channels, 300, 0.5);
        samples[0] = -32768;
        samples[1] = 32767;
        PcmImage image;
        ASSERT_TRUE(DecodeBytes(MakePcmWav(22050, channels, samples), image)) << channels;
        EXPECT_EQ(image.rate, 22050);
        EXPECT_EQ(image.channels, channels);
        EXPECT_EQ(image.samples, samples);
        EXPECT_EQ(image.GetLengthMs(), 300 * 1000 / 22050);
    }
}

// Lossy kinds: the rate and the length come back; ADPCM rounds the length up to whole blocks and
// MP3 keeps it exact through its encoder's gap information.
TEST(SoundDecodeTest, AdpcmAndMp3DecodeToTheirRateAndLength)
{
    // Each case pairs a generator with the kind SniffKind must report, plus the rate and channel
    // count that must come back.
    struct Case {
        const char* name;
        std::string (*make)(int, int, const std::vector<std::int16_t>&);
        audio::SoundFileType kind;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"IMA ADPCM", &MakeImaAdpcmWav, audio::SOUND_FILE_ADPCM_WAV, 22050, 1},
        {"MS ADPCM", &MakeMsAdpcmWav, audio::SOUND_FILE_ADPCM_WAV, 44100, 2},
        {"MP3 mono", &MakeMp3, audio::SOUND_FILE_MP3, 22050, 1},
        {"MP3 stereo", &MakeMp3, audio::SOUND_FILE_MP3, 44100, 2},
    };
    for (const Case& c : cases) {
        // Half a second of frames, 11025 at 22050 Hz. The decoded count may exceed it by up to
        // 2048 frames of block or frame padding, but never fall short.
        const std::size_t frames = static_cast<std::size_t>(c.rate) / 2;
        const std::string bytes = c.make(c.rate, c.channels, MakeTone(440.0, c.rate, c.channels, frames, 0.5));
        EXPECT_EQ(audio::SniffKind(bytes.data(), bytes.size()), c.kind) << c.name;
        PcmImage image;
        ASSERT_TRUE(DecodeBytes(bytes, image)) << c.name;
        EXPECT_EQ(image.rate, c.rate) << c.name;
        EXPECT_EQ(image.channels, c.channels) << c.name;
        EXPECT_GE(image.GetFrameCount(), frames) << c.name;
        EXPECT_LE(image.GetFrameCount(), frames + 2048) << c.name;
        // Not silence: the tone came through.
        int peak = 0;
        for (const std::int16_t sample : image.samples)
            peak = std::max(peak, std::abs(int(sample)));
        // A peak above 8000 shows the tone survived the lossy round trip instead of decoding to
        // silence.
        EXPECT_GT(peak, 8000) << c.name;
    }
}

TEST(SoundDecodeTest, KindIsJudgedByContent)
{
    const std::string pcm = MakePcmWav(8000, 1, MakeTone(100.0, 8000, 1, 16, 0.5));
    std::string floatWav = pcm;
    // Byte 20 of a canonical WAV header is the fmt chunk's format tag, after 12 bytes of RIFF
    // header and 8 of chunk header. Tag 3 is not accepted.
    floatWav[20] = 3; // format tag 3: floating point
    std::string extensible = MakePcmWav(8000, 1, {});
    const std::string mp3 = MakeMp3(22050, 1, MakeTone(440.0, 22050, 1, 2000, 0.5));
    // An ID3v2 header of 10 bytes whose syncsafe size is 5 is followed by five bytes of tag body.
    // The sniffer must skip exactly that far to find the MP3 frame.
    std::string tagged = std::string("ID3\x04\x00\x00\x00\x00\x00\x05", 10) + "xxxxx" + mp3;
    std::string layer2 = mp3;
    // Bits 1 and 2 of the frame header's second byte select the layer. Setting them to 10 marks
    // layer II, which is refused.
    layer2[1] = static_cast<char>((layer2[1] & ~0x06) | 0x04);

    struct Case {
        const char* name;
        std::string bytes;
        audio::SoundFileType kind;
    };
    const Case cases[] = {
        {"PCM WAV", pcm, audio::SOUND_FILE_PCM_WAV},
        {"float WAV", floatWav, audio::SOUND_FILE_UNKNOWN},
        {"MP3 frame", mp3, audio::SOUND_FILE_MP3},
        {"MP3 after an ID3 tag", tagged, audio::SOUND_FILE_MP3},
        {"ID3 tag reaching past the data", std::string("ID3\x04\x00\x00\x00\x00\x7F\x7F", 10), audio::SOUND_FILE_UNKNOWN},
        {"MPEG layer II", layer2, audio::SOUND_FILE_UNKNOWN},
        {"RIFF without WAVE", "RIFF\x10\x00\x00\x00AVI LIST", audio::SOUND_FILE_UNKNOWN},
        {"text", "this is not a sound", audio::SOUND_FILE_UNKNOWN},
        {"empty", "", audio::SOUND_FILE_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio::SniffKind(c.bytes.data(), c.bytes.size()), c.kind) << c.name;
    // A null pointer with a non-zero size is classed unknown instead of being read.
    EXPECT_EQ(audio::SniffKind(nullptr, 10), audio::SOUND_FILE_UNKNOWN);
}

TEST(SoundDecodeTest, BadFilesGiveNoImageAndALogLine)
{
    const std::vector<std::int16_t> tone = MakeTone(440.0, 8000, 1, 800, 0.5);
    const std::string pcm = MakePcmWav(8000, 1, tone);
    const std::string mp3 = MakeMp3(22050, 1, MakeTone(440.0, 22050, 1, 4000, 0.5));
    std::string threeChannels = MakePcmWav(8000, 3, MakeTone(440.0, 8000, 3, 30, 0.5));

    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"empty", "", "is not a PCM WAV, ADPCM WAV or MP3 file"},
        {"unknown", "OggS and so on", "is not a PCM WAV, ADPCM WAV or MP3 file"},
        {"cut before its format", pcm.substr(0, 10), "is not a PCM WAV"},
        {"cut in the header", pcm.substr(0, 30), "is truncated"},
        {"cut before the data", pcm.substr(0, 44), "is truncated"},
        {"cut in the data", pcm.substr(0, pcm.size() - 100), "is truncated"},
        {"MP3 cut in its first frame", mp3.substr(0, 20), "could not be decoded as MP3"},
        {"three channels", threeChannels, "has 3 channels"},
        // 601 seconds at one sample a second: over the cap without a big buffer.
        {"longer than ten minutes", MakePcmWav(1, 1, std::vector<std::int16_t>(601, 7)), "more than 600 seconds"},
    };
    TestEngine engine;
    for (const Case& c : cases) {
        engine.ClearMessages();
        PcmImage image;
        // The image is pre-filled, so the check below shows a failed decode resets it rather than
        // merely leaving it alone.
        image.rate = 5;
        image.samples.assign(3, 1);
        EXPECT_FALSE(DecodeBytes(c.bytes, image)) << c.name;
        EXPECT_TRUE(image.samples.empty() && image.rate == 0) << c.name;
        // On failure, the last logged message is printed to show what was logged instead.
        EXPECT_TRUE(engine.Logged(c.logged)) << c.name << ": " << (engine.Messages().empty() ? "" : engine.Messages().back().text);
    }
    PcmImage image;
    // 600 one-per-second samples are exactly the cap and still decode, so only lengths over 600
    // seconds fail.
    EXPECT_TRUE(DecodeBytes(MakePcmWav(1, 1, std::vector<std::int16_t>(600, 7)), image)) << "exactly ten minutes";
}

class SoundResourceTest : public ::testing::Test {
protected:
    TestEngine engine;
    ResourceManager<SoundResource> manager{nullptr};
};

TEST_F(SoundResourceTest, EveryFileCountsItsSizeOnceAndOnlyPlayableOnesHaveAnImage)
{
    const std::string pcm = MakePcmWav(8000, 1, MakeTone(440.0, 8000, 1, 400, 0.5));
    const std::string mp3 = MakeMp3(22050, 1, MakeTone(440.0, 22050, 1, 4000, 0.5));
    const std::string unknown = "not a sound file at all";
    const std::string truncated = pcm.substr(0, 60);

    SoundResource resource(&manager, "sound.wav");
    // The same resource is reinitialised with each input in turn. Usage always equals the current
    // file's size, so each Initialize replaces the previous count instead of adding to it.
    // Unreadable bytes still succeed as a resource; they only lack an image.
    for (const std::string* bytes : {&pcm, &mp3, &unknown, &truncated}) {
        ASSERT_EQ(resource.Initialize(bytes->data(), static_cast<int>(bytes->size())), Resource::INIT_SUCCESS);
        resource.SetLoadedState(Resource::LOADED);
        EXPECT_EQ(manager.GetMemoryUsage(), bytes->size()) << "the file's size, not the image's";
        EXPECT_EQ(resource.GetDataSize(), bytes->size());
        const bool playable = bytes == &pcm || bytes == &mp3;
        EXPECT_EQ(resource.GetSoundImage(false) != nullptr, playable);
    }
    // Destroy returns the count even for a file without an image. A second Destroy leaves it at
    // zero and logs nothing about memory usage.
    resource.Destroy();
    EXPECT_EQ(manager.GetMemoryUsage(), 0u) << "an image-less file gives its count back too";
    resource.Destroy();
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
    EXPECT_FALSE(engine.Logged("memory usage")) << "no second decrement";

    // Null data is refused as invalid, and nothing is added to the count.
    EXPECT_EQ(resource.Initialize(nullptr, 0), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
}

TEST_F(SoundResourceTest, NoImageBeforeTheLoadHasFinished)
{
    const std::string pcm = MakePcmWav(8000, 1, MakeTone(440.0, 8000, 1, 400, 0.5));
    SoundResource resource(&manager, "sound.wav");
    ASSERT_EQ(resource.Initialize(pcm.data(), static_cast<int>(pcm.size())), Resource::INIT_SUCCESS);
    // The image is withheld while the resource is LOADING, even though Initialize has already
    // decoded it.
    resource.SetLoadedState(Resource::LOADING);
    EXPECT_EQ(resource.GetSoundImage(false), nullptr);
    resource.SetLoadedState(Resource::LOADED);
    ASSERT_NE(resource.GetSoundImage(false), nullptr);
    EXPECT_EQ(resource.GetSoundImage(false)->GetFrameCount(), 400u);
}

TEST_F(SoundResourceTest, DescriptorDefaultsAndFileName)
{
    SoundResource resource(&manager, "sounds/resource.wav");
    SoundDescriptor descriptor;
    descriptor.id = 7;
    descriptor.fileName = "sounds/stored.wav";
    EXPECT_STREQ(descriptor.GetFileName(), "sounds/stored.wav");
    descriptor.resource = &resource;
    // Once a resource is attached, GetFileName answers the resource's name over the stored
    // fileName.
    EXPECT_STREQ(descriptor.GetFileName(), "sounds/resource.wav") << "the resource's name wins";

    descriptor.stream = true;
    descriptor.distanceAttenuation = 0.5f;
    descriptor.locked = descriptor.loops = descriptor.keepWhenFar = true;
    descriptor.volume = 0.1f;
    descriptor.playbackRate = 8000;
    descriptor.minimumDistance = 1.0f;
    descriptor.volumeSet = 2;
    // SetDefault clears the resource, the flags and volumeSet, and resets volume, rate and minimum
    // distance. It keeps id, fileName, stream and distanceAttenuation, as the checks below show.
    descriptor.SetDefault();
    EXPECT_EQ(descriptor.resource, nullptr);
    EXPECT_EQ(descriptor.id, 7);
    EXPECT_EQ(descriptor.fileName, "sounds/stored.wav");
    EXPECT_TRUE(descriptor.stream);
    EXPECT_FLOAT_EQ(descriptor.distanceAttenuation, 0.5f);
    EXPECT_FALSE(descriptor.locked || descriptor.loops || descriptor.keepWhenFar);
    EXPECT_FLOAT_EQ(descriptor.volume, 0.8f);
    EXPECT_EQ(descriptor.playbackRate, 44100);
    EXPECT_FLOAT_EQ(descriptor.minimumDistance, 5.5f);
    EXPECT_EQ(descriptor.volumeSet, 0u);
}

} // namespace
} // namespace GAME
