/*
 * Convert describes each frame and the output size as a Request. Prepare reuses the held scaler
 * when that Request equals made_; otherwise it builds a new one, counts it and sets its colour
 * ranges. The frame is then scaled into a single BGRA plane in the caller's buffer.
 */
#include "platform/video/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

namespace GAME::video {

namespace {

// The scaler takes the full-range ("JPEG") YUV formats as their plain forms with the full-range
// flag, and warns that they are deprecated when handed one.
AVPixelFormat PlainForm(AVPixelFormat format, bool& fullRange)
{
    switch (format) {
    // A J format marks full range even when the frame's own colour range does not say so.
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

} // namespace

void FrameScaler::FreeScaler::operator()(SwsContext* scaler) const
{
    sws_freeContext(scaler);
}

FrameScaler::FrameScaler() = default;

FrameScaler::~FrameScaler() = default;

bool FrameScaler::Prepare(const Request& request)
{
    if (scaler_ != nullptr && request == made_)
        return true;
    scaler_.reset(sws_getContext(request.width, request.height, static_cast<AVPixelFormat>(request.format),
                                 request.outWidth, request.outHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr));
    // On failure made_ keeps the old request while scaler_ is null, so the next call tries again.
    if (scaler_ == nullptr)
        return false;
    ++madeCount_;
    made_ = request;
    // Pixels come out in the full range whatever range goes in.
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Source range follows the request and destination range is 1 (full); brightness is 0, and
    // contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler_.get(), coefficients, request.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    return true;
}

bool FrameScaler::Convert(const AVFrame& frame, void* bits, int pitch, int width, int height)
{
    Request request;
    request.fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    request.format = PlainForm(static_cast<AVPixelFormat>(frame.format), request.fullRange);
    request.width = frame.width;
    request.height = frame.height;
    request.outWidth = width;
    request.outHeight = height;
    if (!Prepare(request))
        return false;
    std::uint8_t* const planes[4] = {static_cast<std::uint8_t*>(bits), nullptr, nullptr, nullptr};
    const int pitches[4] = {pitch, 0, 0, 0};
    // sws_scale returns the number of rows written; anything short of height counts as failure.
    return sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, pitches) == height;
}

} // namespace GAME::video
