// Video: a generated 1280 x 720 MPEG-4 clip played through the video player into its texture on
// the software back end (the test clock moves one frame a update), against bare libavcodec
// decoding and libswscale conversion of the same clip into 32-bit pixels ("player_vs_bare" is
// the ratio of the two times, in rounds that take turns (PairedRounds.h); frames per second of
// each side).
#include "platform/video/VideoPlayer.h"

#include "support/FakeOs.h"
#include "support/RunningEngine.h"
#include "support/VideoFiles.h"

#include "PairedRounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using GAME::TestSupport::VideoClip;

constexpr int kFrames = 60;
constexpr int kFramesPerSecond = 25;
constexpr int kFrameMs = 1000 / kFramesPerSecond;

struct Clip {
    Clip()
    {
        VideoClip clip;
        clip.width = 1280;
        clip.height = 720;
        clip.framesPerSecond = kFramesPerSecond;
        clip.codec = VideoClip::Codec::Mpeg4;
        for (int k = 0; k < kFrames; ++k)
            clip.colours.push_back(0x204060u + std::uint32_t(k) * 0x030201u);
        path = running.Folder().Write("clip.mkv", GAME::TestSupport::MakeVideo(clip));
    }

    GAME::TestSupport::FakeOs os; // before the engine: the player's time is the benchmark's
    GAME::TestSupport::RunningEngine running;
    std::string path;
};

// Plays the clip to its end, one frame's time per update; the number of frames shown.
int PlayThroughPlayer(Clip& clip)
{
    GAME::VideoPlayer player;
    if (!player.Open(clip.path.c_str(), false, false))
        return -1;
    int updates = 0;
    while (player.GetIsPlaying() && updates <= kFrames + 1) {
        player.Update();
        ++updates;
        clip.os.AdvanceMilliseconds(kFrameMs);
    }
    // The last update only closes the video.
    return updates - 1;
}

// Decodes every frame of the file with libavcodec and converts it with libswscale; the number of
// frames converted.
int DecodeBare(const std::string& path, std::vector<std::uint8_t>& pixels)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    int frames = -1;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    if (stream >= 0) {
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        codec = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
        codec->thread_count = 1;
        if (avcodec_parameters_to_context(codec, parameters) >= 0 && avcodec_open2(codec, nullptr, nullptr) >= 0)
            frames = 0;
    }
    const auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
            pixels.resize(std::size_t(frame->width) * std::size_t(frame->height) * 4);
            std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
            const int pitches[4] = {frame->width * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            ++frames;
        }
    };
    while (frames >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
            receive();
        av_packet_unref(packet);
    }
    if (frames >= 0 && avcodec_send_packet(codec, nullptr) >= 0)
        receive();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

void BM_VideoPlayerVsBareDecoding(benchmark::State& state)
{
    av_log_set_level(AV_LOG_ERROR);
    Clip clip;
    // Each side must play every frame of the clip.
    const auto playerSide = [&] {
        int shown = 0;
        const double seconds = GAME::Bench::WallSeconds([&] { shown = PlayThroughPlayer(clip); });
        return shown == kFrames ? seconds : -1.0;
    };
    const auto bareSide = [&] {
        std::vector<std::uint8_t> pixels;
        int decoded = 0;
        const double seconds = GAME::Bench::WallSeconds([&] { decoded = DecodeBare(clip.path, pixels); });
        return decoded == kFrames ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not play every frame", playerSide, bareSide);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "player", "bare");
    state.counters["player_fps"] = kFrames / result->aSeconds;
    state.counters["bare_fps"] = kFrames / result->bSeconds;
}
BENCHMARK(BM_VideoPlayerVsBareDecoding)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
