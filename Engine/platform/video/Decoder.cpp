/*
 * Opening fills a Media with its byte reader. Open routes FFmpeg's log, and Setup builds the
 * custom IO, the container, the codecs and the first frame ahead; if any step fails it returns
 * null, and the Media destructor frees whatever was made. Each Advance swaps the frame ahead into
 * the shown slot and calls DecodeAhead, which asks the video codec for frames and has ReadPacket
 * feed it packets. Audio packets met on the way are decoded and resampled into sound_, so sound
 * arrives only as fast as video is read. CopyShownFrame converts the shown frame through the
 * Media's FrameScaler.
 */
#include "platform/video/Decoder.h"

#include "core/system/Log.h"
#include "platform/video/FFmpegLog.h"
#include "platform/video/FrameScaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace GAME::video {

namespace {

// Size of the buffer FFmpeg's IO context reads through; it is handed to avio_alloc_context and
// later freed through io->buffer.
constexpr int kReadBufferBytes = 32768;
// Sound the player has not taken yet: past ten seconds of it the newest is dropped, so that a
// player that never takes it cannot make the decoder grow.
constexpr std::size_t kMaxHeldSamples = std::size_t(Decoder::kSoundRate) * Decoder::kSoundChannels * 10;
// Duration given to a frame when neither its packet nor the stream's average frame rate yields
// one.
constexpr int kFallbackFrameMs = 40;

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

// A scheme is a ':' in the first component of the name ("http://...", "concat:a|b", "file:x").
bool HasScheme(const std::string& path)
{
    // Only a colon before any slash counts: "concat:a|b" has no slash and is refused, while
    // "movies/a:b.mp4" has its slash at 6, before the colon at 8, and is a plain name.
    const std::size_t colon = path.find(':');
    return colon != std::string::npos && path.find('/') > colon;
}

// The bytes the decoder reads: a local file it owns, or memory it only uses.
struct ByteReader {
    std::FILE* file = nullptr;
    std::span<const std::uint8_t> memory;
    std::size_t position = 0;

    ~ByteReader()
    {
        if (file != nullptr)
            std::fclose(file);
    }

    // Total length, which Seek needs for AVSEEK_SIZE, SEEK_END and its bounds; -1 when fstat
    // fails, and Seek then reports no size and refuses every move.
    std::int64_t Size() const
    {
        if (file == nullptr)
            return static_cast<std::int64_t>(memory.size());
        struct stat status {};
        return fstat(fileno(file), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
    }

    static int Read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto& reader = *static_cast<ByteReader*>(opaque);
        if (size <= 0)
            return 0;
        std::size_t count = 0;
        if (reader.file != nullptr) {
            count = std::fread(buffer, 1, static_cast<std::size_t>(size), reader.file);
        } else {
            count = std::min(static_cast<std::size_t>(size), reader.memory.size() - reader.position);
            std::copy_n(reader.memory.data() + reader.position, count, buffer);
            reader.position += count;
        }
        return count == 0 ? AVERROR_EOF : static_cast<int>(count);
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& reader = *static_cast<ByteReader*>(opaque);
        const std::int64_t size = reader.Size();
        if ((whence & AVSEEK_SIZE) != 0)
            return size;
        std::int64_t base = 0;
        // AVSEEK_FORCE only asks for the seek even if it is costly, so it is masked off; any other
        // whence is refused.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = reader.file != nullptr ? ftello(reader.file) : static_cast<std::int64_t>(reader.position); break;
        case SEEK_END: base = size; break;
        default: return AVERROR(EINVAL);
        }
        // Keeps the target within 0 to size without overflow: with size 100, SEEK_END and offset
        // -10 the target is 90, while offset 5 exceeds size - base = 0 and is refused.
        if (base < 0 || size < 0 || offset > size - base || offset < -base)
            return AVERROR(EINVAL);
        const std::int64_t target = base + offset;
        if (reader.file != nullptr)
            return fseeko(reader.file, target, SEEK_SET) == 0 ? target : AVERROR(errno);
        reader.position = static_cast<std::size_t>(target);
        return target;
    }
};

// Containers that would open a second file (playlists, concatenation, references) are refused
// every such open.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**)
{
    LogMessage(LOG_WARNING, "Video refers to '%s', which is not read", url != nullptr ? url : "");
    return AVERROR(EPERM);
}

// Rescales a timestamp in the stream's time base to milliseconds; the clamp to 0..INT_MAX/2 keeps
// a time plus a duration (aheadMs_ + aheadDurationMs_) inside int.
int ToMs(std::int64_t value, AVRational timeBase)
{
    const std::int64_t ms = av_rescale_q(value, timeBase, AVRational{1, 1000});
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX / 2));
}

} // namespace

// FFmpeg's objects for one video, each freed through its own call.
struct Decoder::Media {
    // Outlives every FFmpeg context: the destructor body frees them all before any member, this
    // reader and its file included, is destroyed.
    ByteReader reader;
    // Custom IO over reader. The destructor frees it and its current buffer itself, because with
    // AVFMT_FLAG_CUSTOM_IO closing the input leaves pb alone, and FFmpeg may have replaced the
    // buffer it was given.
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    // Filled by DecodeAhead, then swapped with shown by Advance, so frames change slots without
    // being copied.
    AVFrame* ahead = nullptr;
    AVFrame* shown = nullptr;
    AVFrame* sound = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    std::int64_t firstPts = AV_NOPTS_VALUE;
    // Reused for every copy of the shown frame, so a scaler is made again only when the frame or
    // the output shape changes.
    FrameScaler scaler;

    ~Media()
    {
        av_frame_free(&sound);
        av_frame_free(&shown);
        av_frame_free(&ahead);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        avformat_close_input(&format);
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    const AVStream& VideoStream() const { return *format->streams[videoIndex]; }
};

namespace {

AVCodecContext* OpenCodec(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr)
        return nullptr;
    context->thread_count = 1;
    context->pkt_timebase = stream.time_base;
    if (avcodec_parameters_to_context(context, stream.codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

} // namespace

std::unique_ptr<Decoder> Decoder::OpenFile(const std::string& path, bool sound)
{
    // HasScheme rejects names FFmpeg could read as a protocol, even though the file is opened here
    // with fopen.
    if (path.empty() || HasScheme(path)) {
        LogMessage(LOG_ERROR, "Video '%s' is not a local file name", path.c_str());
        return nullptr;
    }
    auto media = std::make_unique<Media>();
    media->reader.file = std::fopen(path.c_str(), "rb");
    if (media->reader.file == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't open video '%s'", path.c_str());
        return nullptr;
    }
    return Open(std::move(media), path, sound);
}

std::unique_ptr<Decoder> Decoder::OpenMemory(std::span<const std::uint8_t> bytes, bool sound)
{
    auto media = std::make_unique<Media>();
    media->reader.memory = bytes;
    return Open(std::move(media), "(memory)", sound);
}

std::unique_ptr<Decoder> Decoder::Open(std::unique_ptr<Media> media, const std::string& label, bool sound)
{
    FFmpegLog::Route();
    std::unique_ptr<Decoder> decoder(new Decoder(std::move(media)));
    if (!decoder->Setup(label, sound))
        return nullptr;
    return decoder;
}

Decoder::Decoder(std::unique_ptr<Media> media) : media_(std::move(media)) {}

Decoder::~Decoder() = default;

bool Decoder::Setup(const std::string& label, bool sound)
{
    Media& m = *media_;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr)
        return false;
    m.io = avio_alloc_context(buffer, kReadBufferBytes, 0, &m.reader, &ByteReader::Read, nullptr, &ByteReader::Seek);
    if (m.io == nullptr) {
        av_free(buffer);
        return false;
    }
    m.format = avformat_alloc_context();
    if (m.format == nullptr)
        return false;
    m.format->pb = m.io;
    m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m.format->io_open = &RefuseNestedOpen;
    // Containers that open other files themselves get no protocol to open them with: nested
    // contexts inherit the list.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // On failure FFmpeg frees the context it was given.
    const int opened = avformat_open_input(&m.format, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        LogMessage(LOG_ERROR, "Video '%s' is not a video FFmpeg reads: %s", label.c_str(), ErrorText(opened).c_str());
        return false;
    }
    const int found = avformat_find_stream_info(m.format, nullptr);
    if (found < 0) {
        LogMessage(LOG_ERROR, "Video '%s' has no readable tracks: %s", label.c_str(), ErrorText(found).c_str());
        return false;
    }
    for (unsigned int i = 0; i < m.format->nb_streams; ++i) {
        const AVStream& stream = *m.format->streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        // An attached picture (cover art) is a single-image video track and is passed over; the
        // first other video track and the first audio track are kept.
        if (type == AVMEDIA_TYPE_VIDEO && m.videoIndex < 0 && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            m.videoIndex = static_cast<int>(i);
        else if (type == AVMEDIA_TYPE_AUDIO && m.audioIndex < 0)
            m.audioIndex = static_cast<int>(i);
    }
    if (m.videoIndex < 0) {
        LogMessage(LOG_ERROR, "Video '%s' has no video track", label.c_str());
        return false;
    }
    const AVCodecParameters& parameters = *m.VideoStream().codecpar;
    width_ = parameters.width;
    height_ = parameters.height;
    // Checked before any codec is opened or frame allocated: a 0 x 0 or 10000 x 600 video is
    // refused here.
    if (width_ < 1 || height_ < 1 || width_ > kMaxSize || height_ > kMaxSize) {
        LogMessage(LOG_ERROR, "Video '%s' is %d x %d, outside 1 to %d", label.c_str(), width_, height_, kMaxSize);
        return false;
    }
    m.video = OpenCodec(m.VideoStream());
    if (m.video == nullptr) {
        LogMessage(LOG_ERROR, "Video '%s' has a video codec FFmpeg cannot decode", label.c_str());
        return false;
    }
    const std::int64_t frames = m.VideoStream().nb_frames;
    // nb_frames is 0 when the container does not say; a count that does not fit an int is treated
    // the same, so playback runs to the decoder's end.
    frameCount_ = frames > 0 && frames < INT_MAX ? static_cast<int>(frames) : 0;
    m.packet = av_packet_alloc();
    m.ahead = av_frame_alloc();
    m.shown = av_frame_alloc();
    m.sound = av_frame_alloc();
    if (m.packet == nullptr || m.ahead == nullptr || m.shown == nullptr || m.sound == nullptr)
        return false;
    // Missing sound is not fatal: SetupSound frees the audio codec on failure, so HasSound then
    // reports false and audio packets are dropped.
    if (sound && m.audioIndex >= 0 && !SetupSound())
        LogMessage(LOG_WARNING, "Video '%s' plays without its sound, which FFmpeg cannot decode", label.c_str());
    // Decoding the first frame ahead here means a returned decoder always has a frame ready; when
    // failed_ is set, Fail has already logged the reason.
    if (!DecodeAhead()) {
        if (!failed_)
            LogMessage(LOG_ERROR, "Video '%s' has no frame", label.c_str());
        return false;
    }
    return true;
}

bool Decoder::SetupSound()
{
    Media& m = *media_;
    m.audio = OpenCodec(*m.format->streams[m.audioIndex]);
    if (m.audio == nullptr)
        return false;
    AVChannelLayout input{};
    // An unspecified or inconsistent layout is replaced by the default layout for its channel
    // count, at least one, so the resampler is given a valid source layout.
    if (m.audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&m.audio->ch_layout) == 0)
        av_channel_layout_default(&input, std::max(m.audio->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&input, &m.audio->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int made = swr_alloc_set_opts2(&m.resampler, &stereo, AV_SAMPLE_FMT_S16, kSoundRate, &input,
                                         m.audio->sample_fmt, m.audio->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    // A sample rate of 0 or less cannot be resampled from; any failure frees both resampler and
    // codec, so the video plays silent.
    if (made < 0 || m.audio->sample_rate <= 0 || swr_init(m.resampler) < 0) {
        swr_free(&m.resampler);
        avcodec_free_context(&m.audio);
        return false;
    }
    return true;
}

bool Decoder::HasSound() const
{
    return media_->audio != nullptr;
}

std::optional<int> Decoder::GetNextFrameMs() const
{
    if (!aheadValid_)
        return std::nullopt;
    return aheadMs_;
}

bool Decoder::Advance()
{
    if (!aheadValid_)
        return false;
    // Swapping the frame pointers makes the ahead frame the shown one, and the old shown frame
    // becomes the buffer DecodeAhead writes into.
    std::swap(media_->shown, media_->ahead);
    ++shownCount_;
    shownEndMs_ = aheadMs_ + aheadDurationMs_;
    DecodeAhead();
    return true;
}

bool Decoder::Skip(const char* what, int error)
{
    ++skippedCount_;
    // The 64th failure with no frame decoded between them stops the video instead of skipping.
    if (++failuresInRow_ >= kMaxFailuresInRow) {
        Fail(what, error);
        return false;
    }
    LogMessage(LOG_WARNING, "Video skips what it cannot decode: %s failed (%s)", what, ErrorText(error).c_str());
    return true;
}

void Decoder::Fail(const char* what, int error)
{
    failed_ = true;
    aheadValid_ = false;
    LogMessage(LOG_ERROR, "Video stops: %s failed (%s)", what, ErrorText(error).c_str());
}

bool Decoder::DecodeAhead()
{
    Media& m = *media_;
    aheadValid_ = false;
    // Once the announced frame count has been decoded, decoding stops even if the codec still
    // holds frames.
    if (failed_ || (frameCount_ > 0 && decodedCount_ >= frameCount_))
        return false;
    for (;;) {
        const int received = avcodec_receive_frame(m.video, m.ahead);
        if (received == 0)
            break;
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN)) {
            if (!Skip("decoding a frame", received))
                return false;
            continue;
        }
        // While draining there are no packets left, so EAGAIN means nothing more will come;
        // ReadPacket returns false only once a failure has stopped the video.
        if (draining_ || !ReadPacket())
            return false;
    }
    failuresInRow_ = 0;
    // A frame may differ in size from the stream parameters checked in Setup, so each frame is
    // checked again before anything is copied from it.
    if (m.ahead->width < 1 || m.ahead->height < 1 || m.ahead->width > kMaxSize || m.ahead->height > kMaxSize) {
        Fail("decoding a frame of a size outside the limits", AVERROR_INVALIDDATA);
        return false;
    }
    const AVRational timeBase = m.VideoStream().time_base;
    const std::int64_t pts = m.ahead->best_effort_timestamp;
    // A frame without a time follows the one before it.
    int ms = decodedCount_ > 0 ? aheadMs_ + aheadDurationMs_ : 0;
    // Example: with time base 1/90000, a first pts of 3000 and this pts of 6600, the frame is due
    // at 3600 ticks, or 40 ms; a pts before the first counts as 0.
    if (pts != AV_NOPTS_VALUE) {
        if (m.firstPts == AV_NOPTS_VALUE)
            m.firstPts = pts;
        ms = pts >= m.firstPts ? ToMs(pts - m.firstPts, timeBase) : 0;
    }
    // Times never run backwards: a frame stamped before the one shown follows it at once.
    if (decodedCount_ > 0)
        ms = std::max(ms, aheadMs_);
    // Duration comes from the packet, else from the average frame rate, else kFallbackFrameMs; at
    // 25 frames per second the inverse rate 1/25 gives ToMs(1, 1/25) = 40 ms.
    int durationMs = m.ahead->pkt_duration > 0 ? ToMs(m.ahead->pkt_duration, timeBase) : 0;
    const AVRational rate = m.VideoStream().avg_frame_rate;
    if (durationMs <= 0 && rate.num > 0 && rate.den > 0)
        durationMs = ToMs(1, av_inv_q(rate));
    if (durationMs <= 0)
        durationMs = kFallbackFrameMs;
    aheadMs_ = ms;
    aheadDurationMs_ = durationMs;
    aheadValid_ = true;
    ++decodedCount_;
    return true;
}

bool Decoder::ReadPacket()
{
    Media& m = *media_;
    for (;;) {
        const int read = av_read_frame(m.format, m.packet);
        if (read < 0) {
            if (read != AVERROR_EOF)
                LogMessage(LOG_WARNING, "Video ends early: reading failed (%s)", ErrorText(read).c_str());
            // What the decoder still holds comes out as it drains.
            draining_ = true;
            // A null packet puts the codec into drain mode; returning true lets DecodeAhead
            // receive the remaining frames, and draining_ stops any further reads.
            avcodec_send_packet(m.video, nullptr);
            return true;
        }
        if (m.packet->stream_index == m.videoIndex) {
            const int sent = avcodec_send_packet(m.video, m.packet);
            av_packet_unref(m.packet);
            // EAGAIN is not counted as a failure; any other error skips the packet and reads on,
            // unless Skip has stopped the video.
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                if (!Skip("decoding a packet", sent))
                    return false;
                continue;
            }
            return true;
        }
        if (m.audio != nullptr && m.packet->stream_index == m.audioIndex)
            DecodeSound();
        av_packet_unref(m.packet);
    }
}

void Decoder::DecodeSound()
{
    Media& m = *media_;
    if (avcodec_send_packet(m.audio, m.packet) < 0)
        return; // a damaged stretch of sound is skipped
    while (avcodec_receive_frame(m.audio, m.sound) == 0) {
        // An upper bound on output samples per channel for this frame plus what the resampler
        // still holds; the buffer grows by it and is cut back to what swr_convert wrote.
        const int room = swr_get_out_samples(m.resampler, m.sound->nb_samples);
        // A frame that would take the held sound past kMaxHeldSamples is dropped whole.
        if (room <= 0 || sound_.size() + std::size_t(room) * kSoundChannels > kMaxHeldSamples)
            continue;
        const std::size_t start = sound_.size();
        sound_.resize(start + std::size_t(room) * kSoundChannels);
        auto* out = reinterpret_cast<std::uint8_t*>(sound_.data() + start);
        const int converted = swr_convert(m.resampler, &out, room, const_cast<const std::uint8_t**>(m.sound->extended_data),
                                          m.sound->nb_samples);
        sound_.resize(start + std::size_t(std::max(converted, 0)) * kSoundChannels);
    }
}

void Decoder::TakeSound(std::vector<std::int16_t>& samples)
{
    // Appends rather than replaces, so a caller can gather sound across calls; the held buffer
    // then starts empty again.
    samples.insert(samples.end(), sound_.begin(), sound_.end());
    sound_.clear();
}

bool Decoder::CopyShownFrame(void* bits, int pitch, int rows, int width, int height)
{
    Media& m = *media_;
    if (shownCount_ == 0 || bits == nullptr)
        return false;
    width = width > 0 ? width : width_;
    height = height > 0 ? height : height_;
    // Each row needs width x 4 bytes for 32-bit pixels: at 640 wide the pitch must be at least
    // 2560, and the buffer must have at least height rows.
    if (width > kMaxSize || height > kMaxSize || pitch < width * 4 || rows < height)
        return false;
    return m.scaler.Convert(*m.shown, bits, pitch, width, height);
}

int Decoder::GetScalersMade() const
{
    return media_->scaler.GetMadeCount();
}

} // namespace GAME::video
