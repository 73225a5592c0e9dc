// Arbitrary bytes as an HTTP reply, read once whole and once in random pieces (the first four
// bytes seed the piece sizes): where the reads end must not change the status, the framing, the
// body or the result. A body never passes its Content-Length.
#include "online/http/HttpResponseParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using GAME::HttpResponseParser;

// Appends every piece the parser delivers and always accepts it, so the body compared between the
// two reads is exactly what the parser passed on.
struct Collector : HttpResponseParser::BodySink {
    std::string body;
    bool Deliver(const char* data, std::size_t length) override
    {
        body.append(data, length);
        return true;
    }
};

// A result of -1 means no result yet. Read keeps going until it is set.
struct Outcome {
    int result = -1;
    int status = 0;
    std::int64_t contentLength = -1;
    int framing = 0;
    std::string body;
    std::string location;
};

template <class NextPiece>
Outcome Read(const char* data, std::size_t size, NextPiece nextPiece)
{
    HttpResponseParser parser;
    Collector sink;
    Outcome out;
    bool inBody = false;
    for (std::size_t at = 0; at < size && out.result < 0;) {
        std::size_t length = std::min(nextPiece(), size - at);
        const char* piece = data + at;
        at += length;
        if (!inBody) {
            std::size_t used = 0;
            const HttpResponseParser::Progress progress = parser.ReadHead(piece, length, used);
            if (used > length)
                std::abort();
            if (progress == HttpResponseParser::kError) {
                out.result = parser.Failure();
                break;
            }
            if (progress != HttpResponseParser::kHeadDone)
                continue;
            inBody = true;
            // A reply that is already complete after its head, or that is a redirect, ends with
            // result 0 and no body is read.
            if (parser.GetPhase() == HttpResponseParser::kComplete || parser.IsRedirect()) {
                out.result = 0;
                break;
            }
            // The bytes of this piece past the head belong to the body. Dropping them would make
            // the body depend on where the pieces split.
            piece += used;
            length -= used;
        }
        const HttpResponseParser::Progress progress = parser.ReadBody(piece, length, sink);
        if (progress == HttpResponseParser::kDone)
            out.result = 0;
        else if (progress == HttpResponseParser::kError)
            out.result = parser.Failure();
    }
    // The input ran out without a result, so Close decides whether what arrived is a whole reply.
    if (out.result < 0)
        out.result = parser.Close() == HttpResponseParser::kDone ? 0 : parser.Failure();
    out.status = parser.Status();
    out.contentLength = parser.ContentLength();
    out.framing = parser.Framing();
    out.body = sink.body;
    out.location = parser.Location();
    // The parser's count of body bytes must equal what the sink received.
    if (parser.BodyBytes() != static_cast<std::int64_t>(out.body.size()))
        std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t seed = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    const char* reply = reinterpret_cast<const char*>(data + 4);
    const std::size_t length = size - 4;

    // Asking for length + 1 bytes is always clipped to what remains, so the whole reply arrives as
    // a single piece.
    const Outcome whole = Read(reply, length, [&] { return length + 1; });
    const Outcome pieces = Read(reply, length, [&] {
        // Each step of this linear congruential generator yields a piece size from 1 to 64 bytes.
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 16) % 64) + 1;
    });
    if (whole.result != pieces.result || whole.status != pieces.status || whole.framing != pieces.framing ||
        whole.body != pieces.body || whole.contentLength != pieces.contentLength || whole.location != pieces.location)
        std::abort();
    const int result = whole.result;
    if (result != 0 && result != 7 && result != 15 && result != 16)
        std::abort();
    if (whole.framing == GAME::HTTP_FRAMING_LENGTH && static_cast<std::int64_t>(whole.body.size()) > whole.contentLength)
        std::abort();
    // A length-framed reply that finished must carry exactly Content-Length bytes. 3xx replies are
    // exempt, because redirects stop after the head.
    if (result == 0 && whole.framing == GAME::HTTP_FRAMING_LENGTH &&
        static_cast<std::int64_t>(whole.body.size()) != whole.contentLength && whole.status / 100 != 3)
        std::abort();
    // A location may hold no control byte, DEL or space.
    for (const char c : whole.location)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ')
            std::abort();
    return 0;
}
