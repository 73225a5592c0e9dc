/*
 * Makes small test clips in memory with FFmpeg and decodes them back. MakeVideo opens an encoder
 * for the clip's codec, plus a PCM encoder when a tone is wanted, and muxes both into a container
 * whose custom I/O writes into a string. It draws each frame from one colour of the clip and
 * drains the encoders before the trailer. DecodeFrames reads such a string through its own custom
 * I/O, decodes the best video stream and hands each frame to a callback. Failures while making
 * throw through Check; decoding answers -1 instead.
 */
#include "support/VideoFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace GAME::TestSupport {

namespace {

constexpr int kToneRate = 48000;

void Check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string("making a test video: ") + what);
}

// Where the muxer writes: a growing string with a position.
struct Output {
    // position can fall back behind the end when the muxer seeks to patch earlier bytes.
    std::string bytes;
    std::size_t position = 0;

    static int Write(void* opaque, std::uint8_t* data, int size)
    {
        auto& out = *static_cast<Output*>(opaque);
        // The string grows only when a write passes its end; after a seek back the write
        // overwrites in place, and a seek past the end leaves zero bytes in the gap.
        if (out.position + std::size_t(size) > out.bytes.size())
            out.bytes.resize(out.position + std::size_t(size));
        std::memcpy(out.bytes.data() + out.position, data, std::size_t(size));
        out.position += std::size_t(size);
        return size;
    }
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& out = *static_cast<Output*>(opaque);
        // AVSEEK_SIZE asks for the total size without moving.
        if ((whence & AVSEEK_SIZE) != 0)
            return static_cast<std::int64_t>(out.bytes.size());
        // AVSEEK_FORCE is masked off before matching whence; SEEK_SET and any other value count
        // from 0.
        const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? static_cast<std::int64_t>(out.position)
                                  : (whence & ~AVSEEK_FORCE) == SEEK_END ? static_cast<std::int64_t>(out.bytes.size())
                                                                         : 0;
        // Negative targets are refused; targets past the end are allowed and filled by the next
        // write.
        if (base + offset < 0)
            return AVERROR(EINVAL);
        out.position = static_cast<std::size_t>(base + offset);
        return base + offset;
    }
};

struct Muxing {
    Output output;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Muxing()
    {
        // Frees in reverse order of making; these FFmpeg free calls accept null members, so a
        // partly built Muxing can be destroyed after a throw.
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        avformat_free_context(format);
        // Freed through io->buffer because avio may replace the buffer it was given.
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    // Sends a frame (null drains) and writes every packet that comes out.
    void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* input)
    {
        // With a null input the encoder starts draining, and the loop then ends on AVERROR_EOF
        // once the held packets are written.
        Check(avcodec_send_frame(codec, input), "encoding");
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            Check(received, "encoding");
            // Packets come in the encoder's time base, while avformat_write_header may have
            // changed the stream's, so timestamps are rescaled first.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            Check(av_interleaved_write_frame(format, packet), "writing");
        }
    }
};

AVCodecContext* OpenEncoder(AVCodecID id, const std::function<void(AVCodecContext&)>& setup)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr)
        throw std::runtime_error("making a test video: no encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // The setup runs before avcodec_open2, since size, format, time base and flags must be set
    // before the encoder opens; thread_count is then forced to 1 whatever the setup chose.
    setup(*context);
    context->thread_count = 1;
    Check(avcodec_open2(context, codec, nullptr), "opening the encoder");
    return context;
}

AVPixelFormat PixelFormat(const VideoClip& clip)
{
    // Lossless ignores sampling and uses packed 32-bit RGB with an unused top byte.
    if (clip.codec == VideoClip::Codec::Lossless)
        return AV_PIX_FMT_0RGB32;
    // Mjpeg takes the full-range J formats; the other codecs use limited range.
    const bool fullRange = clip.codec == VideoClip::Codec::Mjpeg;
    switch (clip.sampling) {
    case VideoClip::Sampling::Yuv444: return fullRange ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUV444P;
    case VideoClip::Sampling::PlanarRgb: return AV_PIX_FMT_GBRP;
    case VideoClip::Sampling::Yuv420: break;
    }
    return fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
}

std::uint8_t Byte(double value)
{
    // Rounds, then clamps: 255.6 gives 255 and -0.4 gives 0.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Y, Cb and Cr of a colour in full range (0 to 255) or limited range (16 to 235, chroma 16 to 240).
std::array<std::uint8_t, 3> Yuv(double r, double g, double b, bool fullRange)
{
    // Full range maps white (255, 255, 255) to 255, 128, 128; limited range maps white to 235,
    // 128, 128 and black to 16, 128, 128.
    if (fullRange)
        return {Byte(0.299 * r + 0.587 * g + 0.114 * b), Byte(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b),
                Byte(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
    return {Byte(16.0 + 0.256788 * r + 0.504129 * g + 0.097906 * b),
            Byte(128.0 - 0.148223 * r - 0.290993 * g + 0.439216 * b),
            Byte(128.0 + 0.439216 * r - 0.367788 * g - 0.071427 * b)};
}

// A 4:4:4 YUV or planar RGB picture: the ramp from black at the top left corner to `rgb` at the
// bottom right one, in the range of the clip's codec.
void DrawRamp(AVFrame& frame, std::uint32_t rgb, bool fullRange)
{
    const double red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    // share runs from 0 at the top left to 1 at the bottom right: in a 3x2 frame span is 3 and
    // pixel (2, 1) gets the full colour. The max keeps a 1x1 frame from dividing by zero.
    const double span = std::max(1, frame.width + frame.height - 2);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const double share = (x + y) / span;
            const double r = red * share, g = green * share, b = blue * share;
            // GBRP stores its planes in green, blue, red order. Every plane is written at full
            // size, so the ramp only suits 4:4:4 and planar RGB pictures, which is exactly when
            // ramps is set.
            const std::array<std::uint8_t, 3> values =
                frame.format == AV_PIX_FMT_GBRP ? std::array{Byte(g), Byte(b), Byte(r)} : Yuv(r, g, b, fullRange);
            for (int plane = 0; plane < 3; ++plane)
                frame.data[plane][std::ptrdiff_t(y) * frame.linesize[plane] + x] = values[plane];
        }
    }
}

} // namespace

std::string MakeVideo(const VideoClip& clip)
{
    Muxing m;
    const char* container = clip.container == VideoClip::Container::Matroska ? "matroska" : "mp4";
    Check(avformat_alloc_output_context2(&m.format, nullptr, container, nullptr), "making the container");
    auto* buffer = static_cast<unsigned char*>(av_malloc(32768));
    // Write flag 1 with Output as opaque; the custom I/O flag keeps the format context from
    // closing pb, which Muxing frees itself.
    m.io = avio_alloc_context(buffer, 32768, 1, &m.output, nullptr, &Output::Write, &Output::Seek);
    m.format->pb = m.io;
    m.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    const bool lossless = clip.codec == VideoClip::Codec::Lossless;
    const bool fullRange = clip.codec == VideoClip::Codec::Mjpeg;
    const bool ramps = !lossless && clip.sampling != VideoClip::Sampling::Yuv420;
    // Indexed by the value of clip.codec, so this order must follow the order of
    // VideoClip::Codec's values.
    const AVCodecID codecs[] = {AV_CODEC_ID_FFV1, AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264, AV_CODEC_ID_MJPEG, AV_CODEC_ID_VP9};
    m.video = OpenEncoder(codecs[static_cast<int>(clip.codec)], [&](AVCodecContext& c) {
        c.width = clip.width;
        c.height = clip.height;
        c.pix_fmt = PixelFormat(clip);
        if (fullRange)
            c.color_range = AVCOL_RANGE_JPEG;
        c.time_base = AVRational{1, clip.framesPerSecond};
        c.framerate = AVRational{clip.framesPerSecond, 1};
        // A group size of 1 makes every lossless frame a key frame.
        c.gop_size = lossless ? 1 : 12;
        if (clip.codec == VideoClip::Codec::H264) {
            c.max_b_frames = 2;
            av_opt_set(c.priv_data, "x264-params", "log=-1", 0); // its statistics are no test's
        }
        if (clip.codec == VideoClip::Codec::Vp9) {
            av_opt_set(c.priv_data, "deadline", "realtime", 0);
            av_opt_set_int(c.priv_data, "cpu-used", 8, 0);
        }
        if (!lossless)
            c.bit_rate = 4000000;
        // Must be set before the encoder opens, so that it puts its stream headers into extradata
        // for containers that want them there.
        if ((m.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    });
    m.videoStream = avformat_new_stream(m.format, nullptr);
    // Copied after the encoder has opened, so the parameters include the extradata it made.
    Check(avcodec_parameters_from_context(m.videoStream->codecpar, m.video), "describing the video");
    m.videoStream->time_base = m.video->time_base;
    m.videoStream->avg_frame_rate = m.video->framerate;

    if (clip.toneHz > 0.0) {
        m.audio = OpenEncoder(AV_CODEC_ID_PCM_S16LE, [](AVCodecContext& c) {
            c.sample_fmt = AV_SAMPLE_FMT_S16;
            c.sample_rate = kToneRate;
            const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            av_channel_layout_copy(&c.ch_layout, &mono);
            c.time_base = AVRational{1, kToneRate};
        });
        m.audioStream = avformat_new_stream(m.format, nullptr);
        Check(avcodec_parameters_from_context(m.audioStream->codecpar, m.audio), "describing the sound");
        m.audioStream->time_base = m.audio->time_base;
    }
    AVDictionary* options = nullptr;
    if (clip.container == VideoClip::Container::FragmentedMp4)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    const int header = avformat_write_header(m.format, &options);
    // The options are freed before Check, so a failed header does not leave the dictionary behind.
    av_dict_free(&options);
    Check(header, "writing the header");

    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    std::int64_t toneSamples = 0;
    for (std::size_t k = 0; k < clip.colours.size(); ++k) {
        // The sound of this frame's stretch goes first, so that both tracks interleave.
        if (m.audio != nullptr) {
            // The sample count up to the end of frame k is recomputed from k, so rounding never
            // piles up: at 30 fps every frame gets 1600 samples, at 7 fps frames end at 6857,
            // 13714 and so on.
            const std::int64_t end = std::int64_t(k + 1) * kToneRate / clip.framesPerSecond;
            // Dropping the previous reference before av_frame_get_buffer gives each frame fresh
            // buffers, so a buffer the encoder still holds is not written over.
            av_frame_unref(m.frame);
            m.frame->format = AV_SAMPLE_FMT_S16;
            m.frame->sample_rate = kToneRate;
            const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            av_channel_layout_copy(&m.frame->ch_layout, &mono);
            m.frame->nb_samples = static_cast<int>(end - toneSamples);
            Check(av_frame_get_buffer(m.frame, 0), "making a sound frame");
            auto* samples = reinterpret_cast<std::int16_t*>(m.frame->data[0]);
            for (int i = 0; i < m.frame->nb_samples; ++i) {
                const double t = double(toneSamples + i) / kToneRate;
                // Amplitude 16000 stays within int16, and t comes from the absolute sample index,
                // so the sine keeps its phase across frames.
                samples[i] = static_cast<std::int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * clip.toneHz * t));
            }
            // Audio pts count samples, matching the 1/48000 time base.
            m.frame->pts = toneSamples;
            toneSamples = end;
            m.Encode(m.audio, m.audioStream, m.frame);
        }
        av_frame_unref(m.frame);
        m.frame->format = m.video->pix_fmt;
        m.frame->width = clip.width;
        m.frame->height = clip.height;
        Check(av_frame_get_buffer(m.frame, 0), "making a picture");
        const std::uint32_t rgb = clip.colours[k];
        if (ramps) {
            DrawRamp(*m.frame, rgb, fullRange);
        } else if (lossless) {
            for (int y = 0; y < clip.height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(m.frame->data[0] + std::ptrdiff_t(y) * m.frame->linesize[0]);
                // Filled row by row because linesize may exceed width times 4; the top byte is
                // cleared to 0.
                std::fill(row, row + clip.width, rgb & 0xFFFFFFu);
            }
        } else if (fullRange) {
            const auto [luma, cb, cr] = Yuv((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, true);
            for (int y = 0; y < clip.height; ++y)
                std::memset(m.frame->data[0] + std::ptrdiff_t(y) * m.frame->linesize[0], luma, std::size_t(clip.width));
            // The chroma planes of the 4:2:0 formats are half size in both directions.
            for (int y = 0; y < clip.height / 2; ++y) {
                std::memset(m.frame->data[1] + std::ptrdiff_t(y) * m.frame->linesize[1], cb, std::size_t(clip.width / 2));
                std::memset(m.frame->data[2] + std::ptrdiff_t(y) * m.frame->linesize[2], cr, std::size_t(clip.width / 2));
            }
        } else {
            // Limited-range values, truncated rather than rounded as Yuv does; for black luma is
            // 16 and pixel (3, 4) of frame 2 gets 16 + 9 = 25, capped at 235, while the shift by k
            // makes consecutive frames differ.
            const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            const auto luma = static_cast<std::uint8_t>(16.0 + 0.257 * r + 0.504 * g + 0.098 * b);
            const auto cb = static_cast<std::uint8_t>(128.0 - 0.148 * r - 0.291 * g + 0.439 * b);
            const auto cr = static_cast<std::uint8_t>(128.0 + 0.439 * r - 0.368 * g - 0.071 * b);
            // A gradient in the brightness, so that the encoder has something to code.
            for (int y = 0; y < clip.height; ++y)
                for (int x = 0; x < clip.width; ++x)
                    m.frame->data[0][std::ptrdiff_t(y) * m.frame->linesize[0] + x] =
                        static_cast<std::uint8_t>(std::min(235, luma + (x + y + int(k)) % 16));
            for (int y = 0; y < clip.height / 2; ++y) {
                std::memset(m.frame->data[1] + std::ptrdiff_t(y) * m.frame->linesize[1], cb, std::size_t(clip.width / 2));
                std::memset(m.frame->data[2] + std::ptrdiff_t(y) * m.frame->linesize[2], cr, std::size_t(clip.width / 2));
            }
        }
        // Video pts count frames in the 1/framesPerSecond time base.
        m.frame->pts = static_cast<std::int64_t>(k);
        m.Encode(m.video, m.videoStream, m.frame);
    }
    // Drains each encoder so that frames held back, such as those H264 reorders around its
    // B-frames, reach the container before the trailer.
    m.Encode(m.video, m.videoStream, nullptr);
    if (m.audio != nullptr)
        m.Encode(m.audio, m.audioStream, nullptr);
    Check(av_write_trailer(m.format), "finishing the container");
    // Pushes what is left in the I/O buffer into Output before its bytes are returned.
    avio_flush(m.io);
    return m.output.bytes;
}

int DecodeFrames(const std::string& bytes, const std::function<void(const AVFrame&)>& take)
{
    struct Input {
        const std::string& bytes;
        std::size_t position = 0;
        static int Read(void* opaque, std::uint8_t* data, int size)
        {
            auto& in = *static_cast<Input*>(opaque);
            const std::size_t count = std::min(std::size_t(size), in.bytes.size() - in.position);
            std::memcpy(data, in.bytes.data() + in.position, count);
            in.position += count;
            // AVERROR_EOF instead of 0 when nothing is left, which ends demuxing.
            return count == 0 ? AVERROR_EOF : static_cast<int>(count);
        }
        static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
        {
            auto& in = *static_cast<Input*>(opaque);
            if ((whence & AVSEEK_SIZE) != 0)
                return static_cast<std::int64_t>(in.bytes.size());
            const std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? static_cast<std::int64_t>(in.position)
                                      : (whence & ~AVSEEK_FORCE) == SEEK_END ? static_cast<std::int64_t>(in.bytes.size())
                                                                             : 0;
            // Unlike Output::Seek, targets past the end are refused, since there is nothing there
            // to read.
            if (base + offset < 0 || base + offset > static_cast<std::int64_t>(in.bytes.size()))
                return AVERROR(EINVAL);
            in.position = static_cast<std::size_t>(base + offset);
            return base + offset;
        }
    } input{bytes};
    auto* buffer = static_cast<unsigned char*>(av_malloc(32768));
    // Write flag 0 and no write callback: the context only reads.
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &input, &Input::Read, nullptr, &Input::Seek);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Stays -1 unless the container opens, a video stream with a decoder is found and that decoder
    // opens; from then on it counts frames from 0.
    int frames = -1;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // On failure avformat_open_input frees the context and nulls it, which the cleanup below
    // handles.
    if (avformat_open_input(&format, "", nullptr, nullptr) == 0 && avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* decoder = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
        if (decoder != nullptr) {
            codec = avcodec_alloc_context3(decoder);
            codec->thread_count = 1;
            avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
            if (avcodec_open2(codec, decoder, nullptr) == 0) {
                frames = 0;
                const auto receive = [&] {
                    // The frame handed to take is reused by the next receive, so the callback must
                    // copy whatever it keeps.
                    while (avcodec_receive_frame(codec, frame) == 0) {
                        take(*frame);
                        ++frames;
                    }
                };
                while (av_read_frame(format, packet) >= 0) {
                    // Packets of other streams, such as the tone, are skipped.
                    if (packet->stream_index == stream) {
                        avcodec_send_packet(codec, packet);
                        receive();
                    }
                    av_packet_unref(packet);
                }
                // A null packet drains the frames the decoder still holds.
                avcodec_send_packet(codec, nullptr);
                receive();
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io != nullptr)
        av_freep(&io->buffer);
    avio_context_free(&io);
    return frames;
}

int CountDecodableFrames(const std::string& bytes)
{
    // Answers -1 for data that cannot be opened or has no decodable video stream.
    return DecodeFrames(bytes, [](const AVFrame&) {});
}

} // namespace GAME::TestSupport
