#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace GAME::video {

// One video read frame by frame through FFmpeg: its first video track decoded and converted to
// 32-bit pixels (0xAARRGGBB), and, when sound is asked for, its first audio track decoded and
// resampled to 16-bit stereo at 44.1 kHz. Times are milliseconds from the first frame.
//
// The decoder reads a local file or bytes in memory through a reader of its own: FFmpeg is never
// handed a name, and every nested open a container asks for (playlists, concatenation,
// addresses) is refused, so nothing but the one file or buffer is ever read.
//
// It keeps one frame decoded ahead of the one shown, so that the time the next frame is due, and
// the end of the video, are known before they come. A packet that does not decode is skipped,
// and at the end of the file the frames the codec still holds are drained, as FFmpeg's own
// player does. FFmpeg's messages go to the engine's log (FFmpegLog).
//
// Threads: one thread at a time (the main thread for the player); FFmpeg's own decoding threads
// are not used.
class GAME_API Decoder {
public:
    // Largest width and height accepted, before any texture or buffer is made for a frame.
    static constexpr int kMaxSize = 8192;
    static constexpr int kSoundRate = 44100;
    static constexpr int kSoundChannels = 2;
    static constexpr int kMaxFailuresInRow = 64;

    // Null, with a log line, when the name has a scheme ("http:", "concat:"), the file cannot be
    // read, or it holds no video track of a size and codec the engine can decode.
    static std::unique_ptr<Decoder> OpenFile(const std::string& path, bool sound);
    // As OpenFile over bytes that must outlive the decoder.
    static std::unique_ptr<Decoder> OpenMemory(std::span<const std::uint8_t> bytes, bool sound);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // The number of frames the container announces; 0 when it does not say (the video then runs
    // until the decoder's end).
    int GetFrameCount() const { return frameCount_; }
    // Frames shown so far (Advance calls that succeeded).
    int GetCurrentFrame() const { return shownCount_; }
    bool HasSound() const;

    // When the frame decoded ahead is due; none at the end of the video or after a failure.
    std::optional<int> GetNextFrameMs() const;
    // When the frame shown stops being shown (its time plus its duration); 0 before the first.
    int GetShownEndMs() const { return shownEndMs_; }
    // The frame decoded ahead becomes the frame shown and the next one is decoded; false when
    // there was none ahead.
    bool Advance();
    // True once decoding failed; the failure was logged and nothing more is decoded.
    bool HasFailed() const { return failed_; }
    // Packets and frames that could not be decoded and were skipped, as a damaged stretch of a
    // video is (kMaxFailuresInRow of them in a row, with no frame between, fail the video).
    int GetSkippedCount() const { return skippedCount_; }

    // Converts the frame shown into `rows` rows of `pitch` bytes at `bits`, 32-bit pixels
    // 0xAARRGGBB, scaled to `width` x `height` (the video's own size when 0). False when nothing
    // is shown yet, the pitch is under width x 4, or the conversion fails.
    bool CopyShownFrame(void* bits, int pitch, int rows, int width = 0, int height = 0);
    // Scalers CopyShownFrame has made: one for the whole video, unless its frames or the size
    // asked for change.
    int GetScalersMade() const;
    // Moves the sound decoded so far (interleaved left, right) to the end of `samples`.
    void TakeSound(std::vector<std::int16_t>& samples);

private:
    struct Media;

    explicit Decoder(std::unique_ptr<Media> media);
    static std::unique_ptr<Decoder> Open(std::unique_ptr<Media> media, const std::string& label, bool sound);
    bool Setup(const std::string& label, bool sound);
    bool SetupSound();
    // Decodes into the frame ahead; false at the end or on failure.
    bool DecodeAhead();
    bool ReadPacket();
    void DecodeSound();
    // Counts a failure and logs it; false, having failed the video, after too many in a row.
    bool Skip(const char* what, int error);
    void Fail(const char* what, int error);

    std::unique_ptr<Media> media_;
    int width_ = 0;
    int height_ = 0;
    int frameCount_ = 0;
    int decodedCount_ = 0;
    int shownCount_ = 0;
    bool aheadValid_ = false;
    int aheadMs_ = 0;
    int aheadDurationMs_ = 0;
    int shownEndMs_ = 0;
    bool draining_ = false;
    bool failed_ = false;
    int skippedCount_ = 0;
    int failuresInRow_ = 0;
    std::vector<std::int16_t> sound_;
};

} // namespace GAME::video
