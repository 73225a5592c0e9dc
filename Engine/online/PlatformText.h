#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"

#include <cstddef>

namespace GAME {

// Text conversions of the online services. Wide text is UCS-2: one 16-bit unit a character, as
// the engine's wide strings are. UTF-8 has sequences of 1 to 3 bytes; anything else decodes to
// '?'. Every conversion into a caller's buffer takes the buffer's size, truncates to fit (never
// in the middle of a UTF-8 sequence) and always ends with a terminator; each returns what it
// wrote including the terminator (0 only for a zero-sized buffer). Any thread.
//
// Identifiers (game names, keys, host names) go through Ucs2ToAscii; text values (reported
// values, key names, server values) through UTF-8.

// Decodes one character from at most `available` bytes; returns the bytes consumed (at least 1
// when `available` is not 0). A sequence cut short by the end or by a NUL gives '?' and 1 byte.
GAME_API std::size_t Utf8DecodeChar(const char* bytes, std::size_t available, char16_t& out);
// Encodes one unit into out (room for 3 bytes); returns the bytes written.
GAME_API std::size_t Utf8EncodeChar(char16_t unit, char* out);

// Units that Utf8ToUcs2 produces for the text (without the terminator); 0 for null or empty.
GAME_API std::size_t Utf8CountChars(const char* text);
// Bytes that Ucs2ToUtf8 produces for the text (without the NUL).
GAME_API std::size_t Ucs2Utf8Length(const char16_t* wide);
GAME_API std::size_t Ucs2Length(const char16_t* wide);

// Null or empty input writes an empty string and returns 1.
GAME_API std::size_t Ucs2ToUtf8(const char16_t* wide, char* out, std::size_t outBytes);
GAME_API std::size_t Utf8ToUcs2(const char* text, char16_t* out, std::size_t outUnits);
// UTF-8 of at most `length` bytes (stops at a NUL before that).
GAME_API std::size_t Utf8ToUcs2(const char* text, std::size_t length, char16_t* out, std::size_t outUnits);
// The low byte of every unit.
GAME_API std::size_t Ucs2ToAscii(const char16_t* wide, char* out, std::size_t outBytes);
// Every byte widened (zero extension).
GAME_API std::size_t AsciiToUcs2(const char* text, char16_t* out, std::size_t outUnits);

// Whole conversions into blocks from the allocation hooks; null for null input or when memory
// runs out.
GAME_API PlatformBlock<char16_t[]> Utf8ToUcs2Alloc(const char* text);
GAME_API PlatformBlock<char[]> Ucs2ToUtf8Alloc(const char16_t* wide);

} // namespace GAME
