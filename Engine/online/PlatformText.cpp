/*
 * Converts text between UTF-8 of one to three bytes and 16-bit wide units, and between wide units
 * and single bytes. Every loop runs on Utf8DecodeChar and Utf8EncodeChar. The counting functions
 * take the same steps as the converters, so a count plus one is the exact size the allocating
 * versions request from PlatformAlloc. Each buffer converter keeps one slot for the terminator and
 * stops rather than split a character.
 */
#include "online/PlatformText.h"

#include <cstring>

namespace GAME {

namespace {

bool IsContinuation(unsigned char byte)
{
    // True for bytes of the form 10xxxxxx, the only form the later bytes of a UTF-8 sequence take.
    return (byte & 0xC0) == 0x80;
}

std::size_t Utf8UnitLength(char16_t unit)
{
    // Bytes per unit: 0x7F takes 1, 0x7FF takes 2, and 0x800 and above, surrogate units among
    // them, take 3.
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

} // namespace

std::size_t Utf8DecodeChar(const char* bytes, std::size_t available, char16_t& out)
{
    if (available == 0)
        return 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char lead = data[0];
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    // A continuation byte is never a NUL, so a sequence cut by the terminator stops there.
    if ((lead & 0xE0) == 0xC0 && available >= 2 && IsContinuation(data[1])) {
        // Two-byte form: 5 bits come from the lead and 6 from the next byte; C3 A9 gives (0x03 <<
        // 6) | 0x29 = 0xE9.
        out = static_cast<char16_t>(((lead & 0x1F) << 6) | (data[1] & 0x3F));
        return 2;
    }
    if ((lead & 0xF0) == 0xE0 && available >= 3 && IsContinuation(data[1]) && IsContinuation(data[2])) {
        out = static_cast<char16_t>(((lead & 0x0F) << 12) | ((data[1] & 0x3F) << 6) | (data[2] & 0x3F));
        return 3;
    }
    // Any other lead, a stray continuation byte or a short sequence consumes one byte, so the next
    // byte is tried as a lead; a four-byte sequence therefore yields four '?' units.
    out = u'?';
    return 1;
}

std::size_t Utf8EncodeChar(char16_t unit, char* out)
{
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | (unit >> 6));
        out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    // From 0x800 up the unit is split into 4, 6 and 6 bits.
    out[0] = static_cast<char>(0xE0 | (unit >> 12));
    out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

std::size_t Utf8CountChars(const char* text)
{
    if (text == nullptr)
        return 0;
    std::size_t remaining = std::strlen(text);
    std::size_t count = 0;
    char16_t unit = 0;
    // Steps exactly as Utf8ToUcs2 does, one unit per decoded character, so the count matches its
    // output when the buffer is large enough.
    while (remaining > 0) {
        const std::size_t used = Utf8DecodeChar(text, remaining, unit);
        text += used;
        remaining -= used;
        ++count;
    }
    return count;
}

std::size_t Ucs2Length(const char16_t* wide)
{
    std::size_t length = 0;
    if (wide != nullptr) {
        while (wide[length] != 0)
            ++length;
    }
    return length;
}

std::size_t Ucs2Utf8Length(const char16_t* wide)
{
    std::size_t bytes = 0;
    for (; wide != nullptr && *wide != 0; ++wide)
        bytes += Utf8UnitLength(*wide);
    return bytes;
}

std::size_t Ucs2ToUtf8(const char16_t* wide, char* out, std::size_t outBytes)
{
    if (outBytes == 0)
        return 0;
    std::size_t written = 0;
    for (; wide != nullptr && *wide != 0; ++wide) {
        // Using >= keeps the last byte for the NUL and stops before a character that would not fit
        // whole: with outBytes 4, "éé" writes one C3 A9 and returns 3.
        if (written + Utf8UnitLength(*wide) >= outBytes)
            break;
        written += Utf8EncodeChar(*wide, out + written);
    }
    out[written] = '\0';
    return written + 1;
}

std::size_t Utf8ToUcs2(const char* text, std::size_t length, char16_t* out, std::size_t outUnits)
{
    if (outUnits == 0)
        return 0;
    std::size_t written = 0;
    if (text != nullptr) {
        const void* nul = std::memchr(text, 0, length);
        // An embedded NUL ends the text early, so decoding never runs past it even when length is
        // larger.
        std::size_t remaining = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
        while (remaining > 0 && written + 1 < outUnits) {
            const std::size_t used = Utf8DecodeChar(text, remaining, out[written]);
            text += used;
            remaining -= used;
            ++written;
        }
    }
    out[written] = 0;
    return written + 1;
}

std::size_t Utf8ToUcs2(const char* text, char16_t* out, std::size_t outUnits)
{
    return Utf8ToUcs2(text, text != nullptr ? std::strlen(text) : 0, out, outUnits);
}

std::size_t Ucs2ToAscii(const char16_t* wide, char* out, std::size_t outBytes)
{
    if (outBytes == 0)
        return 0;
    std::size_t written = 0;
    for (; wide != nullptr && *wide != 0 && written + 1 < outBytes; ++wide)
        out[written++] = static_cast<char>(*wide & 0xFF);
    out[written] = '\0';
    return written + 1;
}

std::size_t AsciiToUcs2(const char* text, char16_t* out, std::size_t outUnits)
{
    if (outUnits == 0)
        return 0;
    std::size_t written = 0;
    for (; text != nullptr && *text != '\0' && written + 1 < outUnits; ++text)
        out[written++] = static_cast<unsigned char>(*text);
    out[written] = 0;
    return written + 1;
}

PlatformBlock<char16_t[]> Utf8ToUcs2Alloc(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // The count plus the terminator is the exact size, so the conversion below never truncates; a
    // failed allocation returns the empty block.
    const std::size_t units = Utf8CountChars(text) + 1;
    PlatformBlock<char16_t[]> block(static_cast<char16_t*>(PlatformAlloc(units * sizeof(char16_t))));
    if (block != nullptr)
        Utf8ToUcs2(text, block.get(), units);
    return block;
}

PlatformBlock<char[]> Ucs2ToUtf8Alloc(const char16_t* wide)
{
    if (wide == nullptr)
        return nullptr;
    const std::size_t bytes = Ucs2Utf8Length(wide) + 1;
    PlatformBlock<char[]> block(static_cast<char*>(PlatformAlloc(bytes)));
    if (block != nullptr)
        Ucs2ToUtf8(wide, block.get(), bytes);
    return block;
}

} // namespace GAME
