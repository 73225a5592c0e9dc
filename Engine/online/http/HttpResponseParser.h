#pragma once

#include "core/EngineApi.h"
#include "online/http/HttpTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// Reads one HTTP/1.x reply as it arrives, in pieces of any size: the status line and headers
// (interim 1xx replies skipped), then the body by its framing (Content-Length, chunked, or up to
// the close). Everything is the server's and untrusted: the head is capped, numbers are checked
// for overflow, a chunk size has at most 15 hexadecimal digits, and bytes past a body's end are
// dropped. A failure names the request's result (HttpResult). One thread at a time.
class GAME_API HttpResponseParser {
public:
    enum Phase { kStatusLine, kHeaders, kBody, kComplete, kFailed };
    enum Progress {
        kMore,     // wants more bytes
        kHeadDone, // the final head has been read; the body follows (or is complete already)
        kDone,     // the body is complete
        kError,    // malformed or cut short: see Failure
        kStopped,  // the sink refused a piece
    };

    // Takes the body's pieces; false stops the reading.
    class BodySink {
    public:
        virtual bool Deliver(const char* data, std::size_t length) = 0;

    protected:
        ~BodySink() = default;
    };

    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxChunkLineBytes = 256;

    explicit HttpResponseParser(std::size_t maxHeadBytes = kMaxHeadBytes) : maxHeadBytes_(maxHeadBytes) {}

    // Forgets everything, for a new reply.
    void Reset();

    // Reads head bytes; `used` tells how many were taken (the rest belongs to the body). Returns
    // kMore, kHeadDone or kError.
    Progress ReadHead(const char* data, std::size_t length, std::size_t& used);
    // Reads body bytes, handing the body's own bytes to the sink. Returns kMore, kDone, kError
    // or kStopped.
    Progress ReadBody(const char* data, std::size_t length, BodySink& sink);
    // The server closed the connection: kDone when that ends the reply, else kError (a cut
    // head gives 7, a cut body 15).
    Progress Close();

    Phase GetPhase() const { return phase_; }
    int Failure() const { return failure_; }
    int Status() const { return status_; }
    int MajorVersion() const { return major_; }
    int MinorVersion() const { return minor_; }
    // -1 when the head gave none.
    std::int64_t ContentLength() const { return contentLength_; }
    HttpBodyFraming Framing() const { return framing_; }
    // The Location header's value (blanks around it removed); empty when absent or unusable.
    const std::string& Location() const { return location_; }
    std::int64_t BodyBytes() const { return bodyBytes_; }
    bool IsRedirect() const { return status_ >= 300 && status_ < 400; }

private:
    enum ChunkStep { kChunkSize, kChunkData, kChunkDataEnd };

    Progress Fail(int result);
    bool ParseStatusLine(const std::string& line);
    bool ParseHeaderLine(const std::string& line);
    Progress EndOfHead();
    Progress ReadChunked(const char* data, std::size_t length, BodySink& sink);
    bool ParseChunkSize(const std::string& line);
    bool Deliver(const char* data, std::size_t length, BodySink& sink);

    const std::size_t maxHeadBytes_;
    Phase phase_ = kStatusLine;
    int failure_ = HTTP_OK;
    std::string line_;
    std::size_t headBytes_ = 0;
    int status_ = 0;
    int major_ = 0;
    int minor_ = 0;
    std::int64_t contentLength_ = -1;
    bool chunked_ = false;
    bool badLocation_ = false;
    std::string location_;
    HttpBodyFraming framing_ = HTTP_FRAMING_UNKNOWN;
    std::int64_t bodyBytes_ = 0;
    std::int64_t remaining_ = 0;
    ChunkStep chunkStep_ = kChunkSize;
};

} // namespace GAME
