/*
 * Appends text, raw bytes and numbers to the fixed packet buffer, and wraps the text and integer
 * appends for host callbacks. Every append checks Room() first. Text may be cut, with a NUL in the
 * last byte. Bytes go in whole or not at all. In either case the overflow mark is set, and
 * Truncate clears it.
 */
#include "online/QueryReportBuffer.h"

#include "online/PlatformText.h"

#include <charconv>
#include <cstring>

namespace GAME {

void QueryReportBuffer::Clear()
{
    Truncate(0);
}

void QueryReportBuffer::Truncate(int length)
{
    // Truncate only shrinks: a length outside 0 to the current length keeps the current length but
    // still clears the mark.
    if (length >= 0 && length <= length_)
        length_ = length;
    overflowed_ = false;
}

bool QueryReportBuffer::AppendText(const char* text)
{
    const std::size_t size = (text != nullptr ? std::strlen(text) : 0) + 1;
    if (length_ >= kCapacity) {
        overflowed_ = true;
        return false;
    }
    const std::size_t room = static_cast<std::size_t>(Room());
    // Cut example: with room 5 and "abcdefgh", "abcd" and a NUL fill the buffer, which is then
    // full; the function still returns true because something was written.
    if (size > room) {
        std::memcpy(data_ + length_, text, room - 1);
        data_[kCapacity - 1] = '\0';
        length_ = kCapacity;
        overflowed_ = true;
        return true;
    }
    if (size > 1)
        std::memcpy(data_ + length_, text, size - 1);
    data_[length_ + static_cast<int>(size) - 1] = '\0';
    length_ += static_cast<int>(size);
    return true;
}

bool QueryReportBuffer::AppendBytes(const void* bytes, std::size_t count)
{
    if (count > static_cast<std::size_t>(Room())) {
        overflowed_ = true;
        return false;
    }
    if (count > 0)
        std::memcpy(data_ + length_, bytes, count);
    length_ += static_cast<int>(count);
    return true;
}

bool QueryReportBuffer::AppendBigEndian16(std::uint16_t value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value & 0xFF)};
    return AppendBytes(bytes, sizeof bytes);
}

void QueryReportBuffer::SetByte(int offset, unsigned char value)
{
    if (offset >= 0 && offset < length_)
        data_[offset] = value;
}

int QueryReportAppendText(QueryReportBuffer* buffer, const char* text)
{
    return buffer != nullptr && buffer->AppendText(text) ? 1 : 0;
}

int QueryReportAppendTextW(QueryReportBuffer* buffer, const char16_t* text)
{
    char utf8[4096];
    // Over-long wide text is cut to 4095 bytes and a NUL before the buffer's own limit applies.
    Ucs2ToUtf8(text, utf8, sizeof utf8);
    return QueryReportAppendText(buffer, utf8);
}

int QueryReportAppendInt(QueryReportBuffer* buffer, int value)
{
    // Sixteen bytes hold the longest int, "-2147483648", and its NUL.
    char text[16];
    const auto converted = std::to_chars(text, text + sizeof text - 1, value);
    *converted.ptr = '\0';
    return QueryReportAppendText(buffer, text);
}

} // namespace GAME
