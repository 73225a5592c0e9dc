#pragma once

#include "core/EngineApi.h"

namespace GAME {

// One interned string of the server records: the text, its UCS-2 copy (made once) and how many
// holders it has.
struct InternedString {
    char* text = nullptr;
    char16_t* wide = nullptr;
    int references = 0;
};

// The string hash of the online services: h = c - h * 0x63306CE7 over the bytes (signed, ASCII
// capitals lower-cased), modulo 2^32; the result modulo `buckets` (0 buckets: the whole hash).
GAME_API unsigned int OnlineStringHash(const char* text, unsigned int buckets);
// ASCII-only case-insensitive comparison (the host's locale never matters); 0 when equal.
GAME_API int OnlineCompareNoCase(const char* first, const char* second);

// Every key and value string of every server record, held once with a reference count, in one
// process-wide table that exists while it holds strings. Main thread only: other threads are
// refused (null, logged).
class GAME_API StringInterning {
public:
    // The stored copy with one more reference; null when memory runs out or off the main thread.
    static InternedString* Intern(const char* text);
    // One reference less; the string goes at 0, and the table when it is empty.
    static void Release(InternedString* string);
    // Strings held (0 when there is no table).
    static int Count();
};

} // namespace GAME
