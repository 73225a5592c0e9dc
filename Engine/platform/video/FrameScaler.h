#pragma once

#include <memory>

struct AVFrame;
struct SwsContext;

namespace GAME::video {

// Converts decoded video frames into 32-bit pixels (0xAARRGGBB) of a given size through one
// FFmpeg scaler, which is made when the first frame comes and made again only when what it is
// asked changes: the frames' size, pixel format or range, or the size of the pixels out. The
// scaler learns the frames' range (limited or full) as it is made, and always writes the full
// range.
//
// The scaler is kept here rather than in FFmpeg's own cache, which compares the flags it was
// asked for with the flags the scaler made for itself: for frames without chroma subsampling
// (4:4:4 YUV, planar RGB) the scaler adds one, so the cache never matched and made a new scaler
// each frame, forgetting the range it had been told.
//
// Threads: one thread at a time.
class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // Writes `frame` scaled to `width` x `height` into rows of `pitch` bytes at `bits`; false
    // when no scaler can be made for the frame or the conversion fails.
    bool Convert(const AVFrame& frame, void* bits, int pitch, int width, int height);
    // Scalers made so far.
    int GetMadeCount() const { return madeCount_; }

private:
    // What a scaler is made for.
    struct Request {
        int width = 0;
        int height = 0;
        int format = -1; // AVPixelFormat, in its plain (not full-range "J") form
        bool fullRange = false;
        int outWidth = 0;
        int outHeight = 0;
        bool operator==(const Request&) const = default;
    };
    struct FreeScaler {
        void operator()(SwsContext* scaler) const;
    };

    bool Prepare(const Request& request);

    std::unique_ptr<SwsContext, FreeScaler> scaler_;
    Request made_; // what scaler_ was made for
    int madeCount_ = 0;
};

} // namespace GAME::video
