/*
 * Parses one HTTP/1.x reply that arrives in pieces of any size. ReadHead gathers bytes into line_
 * up to each newline. It parses the status line, then the header lines, under a running cap on
 * head bytes, and at the blank line EndOfHead chooses the body's framing. ReadBody then sends
 * bytes out by that framing, with ReadChunked stepping between size lines, chunk data and the line
 * end after the data. Close settles a reply that the server cut off. Every failure goes through
 * Fail, which sticks, and Reset must come before the object reads a new reply; line_ serves head
 * lines first and chunk lines later.
 */
#include "online/http/HttpResponseParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace GAME {

namespace {

// Only `text` is folded to lowercase, so `lower` must already be lowercase, as every literal
// passed here is.
bool EqualsNoCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A complete line without its "\n" or "\r\n".
std::string_view LineText(const std::string& line)
{
    // Strips the "\n" first and then one "\r", so "200 OK\r\n" gives "200 OK", and both "\r\n" and
    // "\n" give an empty line.
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

// Reads at most `maxDigits` decimal digits at `at`; false when there are none or more.
bool ReadNumber(std::string_view text, std::size_t& at, std::size_t maxDigits, int& value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // The check comes before the digit is taken. With maxDigits 3, "1234" fails at the fourth
        // digit instead of being read as 123, and value stays below 1000.
        if (at - start == maxDigits)
            return false;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    return at > start;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void HttpResponseParser::Reset()
{
    phase_ = kStatusLine;
    failure_ = HTTP_OK;
    line_.clear();
    headBytes_ = 0;
    status_ = 0;
    major_ = 0;
    minor_ = 0;
    // -1 marks that no Content-Length has been seen yet, which EndOfHead and the duplicate check
    // rely on.
    contentLength_ = -1;
    chunked_ = false;
    badLocation_ = false;
    location_.clear();
    framing_ = HTTP_FRAMING_UNKNOWN;
    bodyBytes_ = 0;
    remaining_ = 0;
    // A new chunked body must begin at a size line.
    chunkStep_ = kChunkSize;
}

HttpResponseParser::Progress HttpResponseParser::Fail(int result)
{
    // From here on ReadHead and ReadBody return kError without reading their input.
    phase_ = kFailed;
    failure_ = result;
    return kError;
}

HttpResponseParser::Progress HttpResponseParser::ReadHead(const char* data, std::size_t length, std::size_t& used)
{
    // Set before any return, so an early exit reports that no bytes were taken.
    used = 0;
    if (phase_ == kFailed)
        return kError;
    if (phase_ != kStatusLine && phase_ != kHeaders)
        return kHeadDone;
    while (used < length) {
        const char* const start = data + used;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', length - used));
        const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - start) + 1 : length - used;
        // The cap covers every head byte, skipped interim replies included, because headBytes_ is
        // reset only by Reset. The invariant headBytes_ <= maxHeadBytes_ keeps the subtraction
        // from wrapping.
        if (take > maxHeadBytes_ - headBytes_)
            return Fail(HTTP_BAD_RESPONSE);
        line_.append(start, take);
        headBytes_ += take;
        used += take;
        if (newline == nullptr)
            return kMore;

        if (phase_ == kStatusLine) {
            if (!ParseStatusLine(line_))
                return Fail(HTTP_BAD_RESPONSE);
            phase_ = kHeaders;
        } else if (LineText(line_).empty()) {
            const Progress progress = EndOfHead();
            // kMore means an interim reply was skipped, and the loop reads the real status line
            // from the same piece.
            if (progress != kMore) {
                line_.clear();
                return progress;
            }
        } else if (!ParseHeaderLine(line_)) {
            // ParseHeaderLine has already called Fail.
            return kError;
        }
        line_.clear();
    }
    return kMore;
}

bool HttpResponseParser::ParseStatusLine(const std::string& line)
{
    const std::string_view text = LineText(line);
    if (text.substr(0, 5) != "HTTP/")
        return false;
    std::size_t at = 5;
    // For "HTTP/1.1 200 OK": major_ 1, then '.', minor_ 1, then a blank. The blanks are skipped,
    // and 200 must be followed by a blank or the end. The reason phrase is not read.
    if (!ReadNumber(text, at, 3, major_) || at >= text.size() || text[at] != '.')
        return false;
    ++at;
    if (!ReadNumber(text, at, 3, minor_) || at >= text.size() || !IsBlank(text[at]))
        return false;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (!ReadNumber(text, at, 3, status_) || (at < text.size() && !IsBlank(text[at])))
        return false;
    // Refuses major version 0 and codes outside 100 to 599.
    return major_ >= 1 && status_ >= 100 && status_ <= 599;
}

bool HttpResponseParser::ParseHeaderLine(const std::string& line)
{
    const std::string_view text = LineText(line);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return true; // not a header this client reads
    const std::string_view name = text.substr(0, colon);
    const std::string_view value = Trim(text.substr(colon + 1));

    if (EqualsNoCase(name, "content-length")) {
        if (value.empty()) {
            Fail(HTTP_BAD_RESPONSE);
            return false;
        }
        // Anything from 2^63 - 1 up cannot be a length this client can count to.
        std::int64_t length = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                Fail(HTTP_BAD_RESPONSE);
                return false;
            }
            const int digit = c - '0';
            // Checked before multiplying, so length * 10 cannot overflow; 9223372036854775806 is
            // the largest value accepted.
            if (length > (std::numeric_limits<std::int64_t>::max() - 1 - digit) / 10) {
                Fail(HTTP_FILE_TOO_BIG);
                return false;
            }
            length = length * 10 + digit;
        }
        // Repeated Content-Length headers must agree: "5" and then "5" passes, while "5" and then
        // "6" fails. A value such as "5, 5" already fails at the comma.
        if (contentLength_ >= 0 && contentLength_ != length) {
            Fail(HTTP_BAD_RESPONSE);
            return false;
        }
        contentLength_ = length;
    } else if (EqualsNoCase(name, "transfer-encoding")) {
        // The last coding is the one that frames the body.
        const std::size_t comma = value.rfind(',');
        // "gzip, chunked" is chunked, but "chunked, gzip" is not. A later Transfer-Encoding header
        // replaces the result of an earlier one.
        chunked_ = EqualsNoCase(Trim(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
    } else if (EqualsNoCase(name, "location")) {
        // The value is cut at its first blank. A control byte or DEL anywhere before that leaves
        // location_ empty. A later Location header replaces an earlier one.
        const std::string_view target = value.substr(0, std::min(value.find_first_of(" \t"), value.size()));
        badLocation_ = std::any_of(target.begin(), target.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
        location_ = badLocation_ ? std::string() : std::string(target);
    }
    return true;
}

HttpResponseParser::Progress HttpResponseParser::EndOfHead()
{
    if (status_ < 200) {
        // An interim reply ("100 Continue"): the real one follows.
        contentLength_ = -1;
        chunked_ = false;
        badLocation_ = false;
        location_.clear();
        phase_ = kStatusLine;
        return kMore;
    }
    // Chunked takes precedence over a Content-Length given in the same head.
    if (chunked_) {
        framing_ = HTTP_FRAMING_CHUNKED;
        chunkStep_ = kChunkSize;
    } else if (contentLength_ >= 0) {
        framing_ = HTTP_FRAMING_LENGTH;
        remaining_ = contentLength_;
    } else {
        framing_ = HTTP_FRAMING_CLOSE;
    }
    // A Content-Length of 0 completes at once, so ReadBody returns kDone without reading.
    phase_ = framing_ == HTTP_FRAMING_LENGTH && remaining_ == 0 ? kComplete : kBody;
    return kHeadDone;
}

bool HttpResponseParser::Deliver(const char* data, std::size_t length, BodySink& sink)
{
    // Empty pieces never reach the sink.
    if (length == 0)
        return true;
    bodyBytes_ += static_cast<std::int64_t>(length);
    return sink.Deliver(data, length);
}

HttpResponseParser::Progress HttpResponseParser::ReadBody(const char* data, std::size_t length, BodySink& sink)
{
    if (phase_ == kComplete)
        return kDone;
    if (phase_ != kBody)
        return phase_ == kFailed ? kError : Fail(HTTP_BAD_RESPONSE);
    switch (framing_) {
    case HTTP_FRAMING_LENGTH: {
        // Bytes past the length are not the body's.
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(length)));
        remaining_ -= static_cast<std::int64_t>(take);
        // Completion is recorded before the sink runs, so a refusal still leaves the body marked
        // complete.
        if (remaining_ == 0)
            phase_ = kComplete;
        if (!Deliver(data, take, sink))
            return kStopped;
        return phase_ == kComplete ? kDone : kMore;
    }
    case HTTP_FRAMING_CHUNKED:
        return ReadChunked(data, length, sink);
    default:
        // With close framing, every byte is body until Close.
        return Deliver(data, length, sink) ? kMore : kStopped;
    }
}

HttpResponseParser::Progress HttpResponseParser::ReadChunked(const char* data, std::size_t length, BodySink& sink)
{
    std::size_t at = 0;
    while (at < length) {
        if (chunkStep_ == kChunkData) {
            // Takes as much of the current chunk as this piece holds. A 4096-byte chunk spread
            // over pieces of 1000 stays in kChunkData until remaining_ reaches 0.
            const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(length - at)));
            remaining_ -= static_cast<std::int64_t>(take);
            if (remaining_ == 0)
                chunkStep_ = kChunkDataEnd;
            if (!Deliver(data + at, take, sink))
                return kStopped;
            at += take;
            continue;
        }
        // A size line, or the end of the line after a chunk's data.
        const char* const start = data + at;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', length - at));
        const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - start) + 1 : length - at;
        // line_.size() carries over between calls, so a size line split across pieces is capped as
        // a whole, extensions included.
        if (take > kMaxChunkLineBytes - line_.size())
            return Fail(HTTP_BAD_RESPONSE);
        line_.append(start, take);
        at += take;
        if (newline == nullptr)
            return kMore;
        if (chunkStep_ == kChunkDataEnd) {
            chunkStep_ = kChunkSize;
        } else {
            if (!ParseChunkSize(line_))
                return Fail(HTTP_BAD_RESPONSE);
            // The size-0 chunk ends the body. Trailer lines and any bytes after that line are not
            // read.
            if (remaining_ == 0) {
                phase_ = kComplete;
                line_.clear();
                return kDone;
            }
            chunkStep_ = kChunkData;
        }
        line_.clear();
    }
    return kMore;
}

bool HttpResponseParser::ParseChunkSize(const std::string& line)
{
    const std::string_view text = LineText(line);
    constexpr std::size_t kMaxDigits = 15; // below 2^60
    std::size_t at = 0;
    std::int64_t size = 0;
    for (; at < text.size() && HexDigit(text[at]) >= 0; ++at) {
        // at counts the digits taken, and leading zeros count too: "0000000000000001" has 16
        // digits and is refused.
        if (at == kMaxDigits)
            return false;
        size = size * 16 + HexDigit(text[at]);
    }
    if (at == 0)
        return false;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    // Only a ';' may follow the digits and blanks, and its extension is ignored: "1a;x=y" gives
    // 26.
    if (at < text.size() && text[at] != ';')
        return false;
    remaining_ = size;
    return true;
}

HttpResponseParser::Progress HttpResponseParser::Close()
{
    switch (phase_) {
    // A cut in the head is a bad response. A cut in a body framed by length or chunks is
    // incomplete. A kFailed parser keeps its first failure.
    case kStatusLine:
    case kHeaders:
        return Fail(HTTP_BAD_RESPONSE);
    case kBody:
        if (framing_ != HTTP_FRAMING_CLOSE)
            return Fail(HTTP_FILE_INCOMPLETE);
        phase_ = kComplete;
        return kDone;
    case kComplete:
        return kDone;
    default:
        return kError;
    }
}

} // namespace GAME
