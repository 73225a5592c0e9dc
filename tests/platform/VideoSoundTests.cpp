// A video's sound track through OpenAL Soft's loopback output: what is played is mixed on demand
// and measured.
#include "platform/SoundManager.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/video/VideoPlayer.h"

#include "support/FakeOs.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace GAME {
namespace {

constexpr int kRate = 44100;

// An engine whose sound manager plays on the loopback output.
class LoopbackSoundEngine : public TestSupport::TestEngine {
public:
    audio::OpenAlDevice* device = nullptr; // owned by the sound manager, once started

protected:
    std::unique_ptr<SoundManager> CreateSoundManager(ResourceLoader* loader) override
    {
        auto output = std::make_unique<audio::OpenAlDevice>(audio::OpenAlDevice::OUTPUT_LOOPBACK);
        device = output.get();
        return std::make_unique<SoundManager>(loader, std::move(output));
    }
};

struct Mix {
    double level = 0.0;     // root mean square of the left side
    double frequency = 0.0; // from the left side's rising zero crossings
};

Mix Measure(audio::OpenAlDevice& device, int ms)
{
    std::vector<float> mix(static_cast<std::size_t>(kRate * ms / 1000) * 2);
    device.Render(mix.data(), static_cast<int>(mix.size() / 2));
    Mix result;
    double first = -1.0;
    double last = -1.0;
    int cycles = -1;
    for (std::size_t i = 0; i < mix.size(); i += 2) {
        result.level += double(mix[i]) * mix[i];
        if (i < 2 || !(mix[i - 2] < 0.0f && mix[i] >= 0.0f))
            continue;
        const double at = double(i / 2 - 1) + double(mix[i - 2]) / double(mix[i - 2] - mix[i]);
        if (first < 0.0)
            first = at;
        last = at;
        ++cycles;
    }
    result.level = std::sqrt(result.level / double(mix.size() / 2));
    result.frequency = cycles > 0 ? double(cycles) * kRate / (last - first) : 0.0;
    return result;
}

class VideoSoundTest : public ::testing::Test {
protected:
    VideoSoundTest()
    {
        engine.StartSmall(folder.File("log.html"));
        TestSupport::VideoClip clip;
        clip.colours.assign(5, 0x404040);
        clip.toneHz = 440.0;
        path = folder.Write("tone.mkv", TestSupport::MakeVideo(clip));
    }
    ~VideoSoundTest() override
    {
        player.Close();
        engine.Shutdown();
    }

    void SetUp() override
    {
        ASSERT_NE(engine.device, nullptr);
        ASSERT_EQ(engine.GetSoundManager()->GetState(), SoundManager::STATE_RUNNING);
    }

    TestSupport::FakeOs os; // before the engine: its clock is the test's
    TestSupport::TempFolder folder;
    LoopbackSoundEngine engine;
    VideoPlayer player;
    std::string path;
};

TEST_F(VideoSoundTest, WithSoundOnTheTrackPlays)
{
    ASSERT_TRUE(player.Open(path.c_str(), false, true));
    player.Update();
    const Mix mix = Measure(*engine.device, 150);
    EXPECT_GT(mix.level, 0.05);
    EXPECT_NEAR(mix.frequency, 440.0, 2.0) << "resampled from 48 kHz mono without a change of pitch";
}

TEST_F(VideoSoundTest, WithSoundOffNothingPlays)
{
    ASSERT_TRUE(player.Open(path.c_str(), false, false));
    player.Update();
    EXPECT_LT(Measure(*engine.device, 150).level, 1e-4);
}

TEST_F(VideoSoundTest, PauseSilencesTheTrack)
{
    ASSERT_TRUE(player.Open(path.c_str(), false, true));
    player.Update();
    player.Pause(true);
    Measure(*engine.device, 20);
    EXPECT_LT(Measure(*engine.device, 50).level, 1e-4);
    player.Pause(false);
    EXPECT_GT(Measure(*engine.device, 50).level, 0.05);
}

} // namespace
} // namespace GAME
